#include "support/faulty_server.hpp"

#include <stdexcept>
#include <string_view>
#include <vector>

namespace vortelin::testing {
namespace {

void send_all(platform::SocketHandle socket, std::string_view bytes) {
    while (!bytes.empty()) {
        const long sent = platform::send_some(socket, bytes.data(), bytes.size());
        if (sent <= 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
}

}  // namespace

FaultyServer::FaultyServer(Fault fault, std::string first_part, std::size_t announced)
    : fault_(fault), first_part_(std::move(first_part)), announced_(announced) {
    if (platform::start_sockets()) throw std::runtime_error("no sockets");
    listener_ = platform::open_tcp_socket();
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ == platform::kNoSocket ||
        bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener_, 8) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("faulty server could not listen");
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
}

FaultyServer::~FaultyServer() {
    stopping_ = true;
    thread_.join();
    platform::close_socket(listener_);
}

std::string FaultyServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void FaultyServer::serve() {
    std::vector<platform::SocketHandle> open;
    while (!stopping_) {
        if (platform::wait_readable(listener_, 20) <= 0) continue;
        const auto accepted = platform::accept_connection(listener_);
        if (accepted.socket == platform::kNoSocket) continue;
        ++connections_;
        answer(accepted.socket);
        if (fault_ == Fault::Stall || fault_ == Fault::Silent) {
            open.push_back(accepted.socket);  // held until the server goes
        } else {
            platform::close_socket(accepted.socket);
        }
    }
    for (auto socket : open) platform::close_socket(socket);
}

void FaultyServer::answer(platform::SocketHandle connection) {
    // The request is read up to its blank line, so closing does not meet unread bytes.
    std::string request;
    char chunk[1024];
    while (request.find("\r\n\r\n") == std::string::npos && platform::wait_readable(connection, 2000) > 0) {
        const long got = platform::receive_some(connection, chunk, sizeof chunk);
        if (got <= 0) break;
        request.append(chunk, static_cast<std::size_t>(got));
    }
    if (fault_ == Fault::Silent) return;
    send_all(connection, "HTTP/1.1 200 OK\r\nContent-Type: application/zip\r\nContent-Length: " +
                             std::to_string(announced_) + "\r\n\r\n" + first_part_);
    if (fault_ == Fault::Reset) platform::reset_on_close(connection);
    if (fault_ == Fault::CutShort) platform::shutdown_sending(connection);
}

}  // namespace vortelin::testing
