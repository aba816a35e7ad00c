#include <windows.h>

#include <climits>
#include <mutex>

#include "platform/sockets.hpp"

namespace vortelin::platform {
namespace {

std::error_code socket_error(int code) {
    return {code, std::system_category()};
}

int clamp_length(std::size_t size) {
    return size > INT_MAX ? INT_MAX : static_cast<int>(size);
}

}  // namespace

std::error_code start_sockets() {
    static std::once_flag once;
    static int result = 0;
    std::call_once(once, [] {
        WSADATA data;
        result = WSAStartup(MAKEWORD(2, 2), &data);
    });
    return result == 0 ? std::error_code() : socket_error(result);
}

std::error_code last_socket_error() {
    return socket_error(WSAGetLastError());
}

SocketHandle open_tcp_socket() {
    return WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                      WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
}

std::error_code set_exclusive_address_use(SocketHandle socket) {
    // Without this, another program could bind the same port over ours on Windows.
    const BOOL on = TRUE;
    if (setsockopt(socket, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on), sizeof on) !=
        0) {
        return last_socket_error();
    }
    return {};
}

std::error_code set_non_blocking(SocketHandle socket) {
    u_long on = 1;
    if (ioctlsocket(socket, FIONBIO, &on) != 0) return last_socket_error();
    return {};
}

Accepted accept_connection(SocketHandle listener) {
    Accepted accepted;
    int length = sizeof accepted.peer;
    accepted.socket = accept(listener, reinterpret_cast<sockaddr*>(&accepted.peer), &length);
    if (accepted.socket == INVALID_SOCKET) {
        const int error = WSAGetLastError();
        accepted.retry = error == WSAEWOULDBLOCK || error == WSAECONNRESET || error == WSAEINTR;
        accepted.error = socket_error(error);
        return accepted;
    }
    // An accepted socket inherits the listener's non-blocking mode on Windows; reads wait by poll.
    u_long off = 0;
    ioctlsocket(accepted.socket, FIONBIO, &off);
    SetHandleInformation(reinterpret_cast<HANDLE>(accepted.socket), HANDLE_FLAG_INHERIT, 0);
    return accepted;
}

int wait_readable(SocketHandle socket, int timeout_ms) {
    WSAPOLLFD entry{socket, POLLRDNORM, 0};
    const int ready = WSAPoll(&entry, 1, timeout_ms);
    if (ready < 0) return -1;
    return ready > 0 ? 1 : 0;
}

int wait_any_readable(const std::vector<SocketHandle>& sockets, std::vector<bool>& ready, int timeout_ms) {
    std::vector<WSAPOLLFD> entries;
    for (const auto socket : sockets) entries.push_back({socket, POLLRDNORM, 0});
    const int count = WSAPoll(entries.data(), static_cast<ULONG>(entries.size()), timeout_ms);
    if (count < 0) return -1;
    ready.assign(sockets.size(), false);
    for (std::size_t i = 0; i < entries.size(); ++i) ready[i] = entries[i].revents != 0;
    return count > 0 ? 1 : 0;
}

long receive_some(SocketHandle socket, char* buffer, std::size_t size) {
    return recv(socket, buffer, clamp_length(size), 0);
}

long send_some(SocketHandle socket, const char* data, std::size_t size) {
    return send(socket, data, clamp_length(size), 0);
}

void reset_on_close(SocketHandle socket) {
    const linger abort_on_close{1, 0};
    setsockopt(socket, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abort_on_close),
               sizeof abort_on_close);
}

void shutdown_sending(SocketHandle socket) {
    shutdown(socket, SD_SEND);
}

void close_socket(SocketHandle socket) {
    closesocket(socket);
}

}  // namespace vortelin::platform
