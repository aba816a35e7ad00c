#include "support/faulty_server.hpp"

#include <charconv>
#include <chrono>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "support/text.hpp"

namespace vortelin::testing {
namespace {

void send_all(platform::SocketHandle socket, std::string_view bytes) {
    while (!bytes.empty()) {
        const long sent = platform::send_some(socket, bytes.data(), bytes.size());
        if (sent <= 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
}

// A listener on 127.0.0.1 on a port the system picks.
platform::SocketHandle listen_on_loopback(std::uint16_t& port) {
    if (platform::start_sockets()) throw std::runtime_error("no sockets");
    const auto listener = platform::open_tcp_socket();
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener == platform::kNoSocket ||
        bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, 8) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("test server could not listen");
    }
    port = ntohs(address.sin_port);
    return listener;
}

// The request up to its blank line, so closing does not meet unread bytes.
std::string read_request(platform::SocketHandle connection) {
    std::string request;
    char chunk[1024];
    while (request.find("\r\n\r\n") == std::string::npos && platform::wait_readable(connection, 2000) > 0) {
        const long got = platform::receive_some(connection, chunk, sizeof chunk);
        if (got <= 0) break;
        request.append(chunk, static_cast<std::size_t>(got));
    }
    return request;
}

std::string header_value(std::string_view request, std::string_view name) {
    std::size_t start = request.find("\r\n");
    while (start != std::string_view::npos && start + 2 < request.size()) {
        start += 2;
        const auto end = request.find("\r\n", start);
        const auto line = request.substr(start, end - start);
        const auto colon = line.find(':');
        if (colon != std::string_view::npos && equals_ignoring_ascii_case(line.substr(0, colon), name)) {
            auto value = line.substr(colon + 1);
            while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
            return std::string(value);
        }
        start = end;
    }
    return {};
}

// "bytes=N-": N; none for anything else.
std::optional<std::size_t> range_start(std::string_view range) {
    if (!range.starts_with("bytes=") || !range.ends_with("-")) return std::nullopt;
    const auto number = range.substr(6, range.size() - 7);
    std::size_t start = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), start);
    if (error != std::errc{} || end != number.data() + number.size()) return std::nullopt;
    return start;
}

}  // namespace

FaultyServer::FaultyServer(Fault fault, std::string first_part, std::size_t announced)
    : fault_(fault), first_part_(std::move(first_part)), announced_(announced) {
    listener_ = listen_on_loopback(port_);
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
    (void)read_request(connection);
    if (fault_ == Fault::Silent) return;
    if (fault_ == Fault::HugeHeader) {
        send_all(connection, "HTTP/1.1 200 OK\r\nX-Padding: " + std::string(1024 * 1024, 'a') +
                                 "\r\nContent-Length: 2\r\n\r\nok");
        return;
    }
    if (fault_ == Fault::EndlessHeaders) {
        send_all(connection, "HTTP/1.1 200 OK\r\n");
        const std::string line = "X-More: " + std::string(100, 'a') + "\r\n";
        // Until the client hangs up (a failed send) or the server goes.
        while (!stopping_ && platform::send_some(connection, line.data(), line.size()) > 0) {
        }
        return;
    }
    send_all(connection, "HTTP/1.1 200 OK\r\nContent-Type: application/zip\r\nContent-Length: " +
                             std::to_string(announced_) + "\r\n\r\n" + first_part_);
    if (fault_ == Fault::Trickle) {
        // A byte now and then, each in time for the stall limit, never the whole answer.
        while (!stopping_ && platform::send_some(connection, "x", 1) > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return;
    }
    if (fault_ == Fault::Reset) platform::reset_on_close(connection);
    if (fault_ == Fault::CutShort) platform::shutdown_sending(connection);
}

}  // namespace vortelin::testing

namespace vortelin::testing {

FileServer::FileServer(std::string content, std::vector<Answer> script, Validators validators)
    : content_(std::move(content)), script_(std::move(script)), validators_(validators) {
    listener_ = listen_on_loopback(port_);
    thread_ = std::thread([this] { serve(); });
}

FileServer::~FileServer() {
    stopping_ = true;
    thread_.join();
    platform::close_socket(listener_);
}

std::string FileServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<SeenRequest> FileServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

void FileServer::serve() {
    std::vector<platform::SocketHandle> held;
    std::size_t next = 0;
    while (!stopping_) {
        if (platform::wait_readable(listener_, 20) <= 0) continue;
        const auto accepted = platform::accept_connection(listener_);
        if (accepted.socket == platform::kNoSocket) continue;
        const Answer plan = next < script_.size() ? script_[next] : Answer{};
        ++next;
        if (answer(accepted.socket, plan)) {
            platform::close_socket(accepted.socket);
        } else {
            held.push_back(accepted.socket);
        }
        if (plan.then_content) {
            content_ = *plan.then_content;
            if (!plan.same_version) ++version_;
        }
    }
    for (auto socket : held) platform::close_socket(socket);
}

bool FileServer::answer(platform::SocketHandle connection, const Answer& plan) {
    const auto request = read_request(connection);
    SeenRequest seen{header_value(request, "Range"), header_value(request, "If-Range"),
                     header_value(request, "User-Agent")};
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(seen);
    }
    if (plan.silent) return false;
    if (plan.status != 0) {
        send_all(connection, "HTTP/1.1 " + std::to_string(plan.status) +
                                 " Refused\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        return true;
    }
    const std::string etag = "\"v" + std::to_string(version_) + "\"";
    // A day apart per version, so each version has its own date too.
    const std::string date = "Sun, 0" + std::to_string(version_ % 10) + " Nov 2024 08:49:37 GMT";
    std::string validators;
    if (validators_ == Validators::ETagAndDate) validators += "ETag: " + etag + "\r\n";
    if (validators_ != Validators::None) validators += "Last-Modified: " + date + "\r\n";

    std::size_t first = 0;
    const auto asked = range_start(seen.range);
    const bool same = seen.if_range.empty() || seen.if_range == etag || seen.if_range == date;
    if (asked && plan.range == Answer::Range::Refuse) {
        send_all(connection, "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */" +
                                 std::to_string(content_.size()) + "\r\nContent-Length: 0\r\n\r\n");
        return true;
    }
    std::string head = "HTTP/1.1 200 OK\r\n";
    if (asked &&
        (plan.range == Answer::Range::IgnoreIfRange || (plan.range == Answer::Range::Honour && same))) {
        if (*asked >= content_.size()) {
            send_all(connection, "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */" +
                                     std::to_string(content_.size()) + "\r\nContent-Length: 0\r\n\r\n");
            return true;
        }
        first = *asked;
        head = "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " + std::to_string(first) + "-" +
               std::to_string(content_.size() - 1) + "/" + std::to_string(content_.size()) + "\r\n";
    }
    const auto body = std::string_view(content_).substr(first);
    send_all(connection, head + validators + "Content-Type: application/zip\r\nContent-Length: " +
                             std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n");
    const auto sent = std::min(body.size(), plan.break_after.value_or(body.size()));
    // Counted before they go: a client can hold every byte before this thread runs again, and a
    // test that then reads the count must find them in it.
    body_bytes_ += sent;
    send_all(connection, body.substr(0, sent));
    if (sent == body.size()) {
        platform::shutdown_sending(connection);
        return true;
    }
    if (plan.how == Answer::Break::Stall) return false;
    if (plan.how == Answer::Break::Reset) platform::reset_on_close(connection);
    if (plan.how == Answer::Break::Close) platform::shutdown_sending(connection);
    return true;
}

}  // namespace vortelin::testing
