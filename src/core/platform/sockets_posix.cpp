#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "platform/sockets.hpp"

namespace vortelin::platform {
std::error_code start_sockets() {
    return {};
}

std::error_code last_socket_error() {
    return {errno, std::system_category()};
}

SocketHandle open_tcp_socket() {
    return socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
}

std::error_code set_exclusive_address_use(SocketHandle socket) {
    // On POSIX SO_REUSEADDR only skips lingering TIME_WAIT connections; a second live listener
    // on the same port is still refused.
    const int on = 1;
    if (setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) return last_socket_error();
    return {};
}

std::error_code set_non_blocking(SocketHandle socket) {
    const int flags = fcntl(socket, F_GETFL);
    if (flags < 0 || fcntl(socket, F_SETFL, flags | O_NONBLOCK) != 0) return last_socket_error();
    return {};
}

Accepted accept_connection(SocketHandle listener) {
    Accepted accepted;
    socklen_t length = sizeof accepted.peer;
    auto* address = reinterpret_cast<sockaddr*>(&accepted.peer);
    accepted.socket = accept4(listener, address, &length, SOCK_CLOEXEC);
    if (accepted.socket < 0) {
        const int error = errno;
        accepted.retry = error == EAGAIN || error == EWOULDBLOCK || error == ECONNABORTED || error == EINTR;
        accepted.error = {error, std::system_category()};
        accepted.socket = kNoSocket;
    }
    return accepted;
}

int wait_readable(SocketHandle socket, int timeout_ms) {
    pollfd entry{socket, POLLIN, 0};
    for (;;) {
        const int ready = poll(&entry, 1, timeout_ms);
        if (ready >= 0) return ready > 0 ? 1 : 0;
        if (errno != EINTR) return -1;
    }
}

int wait_any_readable(const std::vector<SocketHandle>& sockets, std::vector<bool>& ready, int timeout_ms) {
    std::vector<pollfd> entries;
    for (const auto socket : sockets) entries.push_back({socket, POLLIN, 0});
    int count = 0;
    for (;;) {
        count = poll(entries.data(), entries.size(), timeout_ms);
        if (count >= 0) break;
        if (errno != EINTR) return -1;
    }
    ready.assign(sockets.size(), false);
    for (std::size_t i = 0; i < entries.size(); ++i) ready[i] = entries[i].revents != 0;
    return count > 0 ? 1 : 0;
}

long receive_some(SocketHandle socket, char* buffer, std::size_t size) {
    for (;;) {
        const auto got = recv(socket, buffer, size, 0);
        if (got >= 0 || errno != EINTR) return static_cast<long>(got);
    }
}

long send_some(SocketHandle socket, const char* data, std::size_t size) {
    for (;;) {
        const auto sent = send(socket, data, size, MSG_NOSIGNAL);
        if (sent >= 0 || errno != EINTR) return static_cast<long>(sent);
    }
}

void reset_on_close(SocketHandle socket) {
    const linger abort_on_close{1, 0};
    setsockopt(socket, SOL_SOCKET, SO_LINGER, &abort_on_close, sizeof abort_on_close);
}

void shutdown_sending(SocketHandle socket) {
    shutdown(socket, SHUT_WR);
}

void close_socket(SocketHandle socket) {
    close(socket);
}

}  // namespace vortelin::platform
