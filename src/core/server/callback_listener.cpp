#include "server/callback_listener.hpp"

#include <algorithm>
#include <utility>

#include "support/files.hpp"
#include "support/text.hpp"

namespace vortelin {
namespace {

using Clock = std::chrono::steady_clock;

// How long closing waits for the browser to finish reading before it lets go anyway.
constexpr auto kCloseGrace = std::chrono::milliseconds(500);
constexpr std::size_t kChunk = 4096;

std::string last_error_text() {
    return describe_os_error(platform::last_socket_error());
}

int milliseconds_left(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 1'000'000'000));
}

bool is_loopback(const sockaddr_in& peer) {
    return peer.sin_family == AF_INET && (ntohl(peer.sin_addr.s_addr) >> 24) == 127;
}

}  // namespace

// --- connection ---

CallbackConnection::CallbackConnection(CallbackConnection&& other) noexcept
    : socket_(std::exchange(other.socket_, platform::kNoSocket)) {}

CallbackConnection::~CallbackConnection() {
    if (socket_ == platform::kNoSocket) return;
    // Closing with unread request bytes pending would reset the connection and could cost the
    // browser the page it has not read yet: end our side, let the browser finish, then close.
    platform::shutdown_sending(socket_);
    const auto deadline = Clock::now() + kCloseGrace;
    char sink[kChunk];
    while (platform::wait_readable(socket_, milliseconds_left(deadline)) > 0) {
        if (platform::receive_some(socket_, sink, sizeof sink) <= 0) break;
    }
    platform::close_socket(socket_);
}

Outcome<std::string> CallbackConnection::read_line(std::size_t max_length,
                                                   std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    std::string line;
    char chunk[kChunk];
    for (;;) {
        const int ready = platform::wait_readable(socket_, milliseconds_left(deadline));
        if (ready < 0) return Failure(last_error_text());
        if (ready == 0)
            return Failure("the browser sent no request line within " + describe_duration(timeout));
        const long got = platform::receive_some(socket_, chunk, sizeof chunk);
        if (got < 0) return Failure(last_error_text());
        if (got == 0) break;  // end of stream without a line end: the line is what came
        const auto searched_from = line.size();
        line.append(chunk, static_cast<std::size_t>(got));
        if (const auto end = line.find('\n', searched_from); end != std::string::npos) {
            line.resize(end + 1);  // the rest of the request is never looked at
            break;
        }
        if (line.size() > max_length) break;
    }
    if (line.size() > max_length) {
        return Failure("the request line is longer than " + std::to_string(max_length) + " bytes");
    }
    return line;
}

void CallbackConnection::write_all(std::string_view bytes) {
    while (!bytes.empty()) {
        const long sent = platform::send_some(socket_, bytes.data(), bytes.size());
        if (sent <= 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
}

// --- listener ---

Outcome<CallbackListener> CallbackListener::open(std::uint16_t port) {
    if (auto error = platform::start_sockets()) return Failure(describe_os_error(error));
    const auto socket = platform::open_tcp_socket();
    if (socket == platform::kNoSocket) return Failure(last_error_text());
    CallbackListener listener(socket);  // closes the socket on every failure below

    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (auto error = platform::set_exclusive_address_use(socket)) return Failure(describe_os_error(error));
    if (bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        return Failure(last_error_text());
    }
    if (listen(socket, 8) != 0) return Failure(last_error_text());
    // Accepting without blocking: a connection that vanishes between the wait and the accept
    // must not leave the flow stuck.
    if (auto error = platform::set_non_blocking(socket)) return Failure(describe_os_error(error));
    return listener;
}

CallbackListener::CallbackListener(CallbackListener&& other) noexcept
    : socket_(std::exchange(other.socket_, platform::kNoSocket)) {}

CallbackListener::~CallbackListener() {
    if (socket_ != platform::kNoSocket) platform::close_socket(socket_);
}

Outcome<CallbackConnection> CallbackListener::accept(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        const int ready = platform::wait_readable(socket_, milliseconds_left(deadline));
        if (ready < 0) return Failure(last_error_text());
        if (ready == 0) return Failure("the browser did not connect within " + describe_duration(timeout));
        auto accepted = platform::accept_connection(socket_);
        if (accepted.socket == platform::kNoSocket) {
            if (accepted.retry) continue;
            return Failure(describe_os_error(accepted.error));
        }
        if (!is_loopback(accepted.peer)) {
            platform::close_socket(
                accepted.socket);  // not the browser on this machine: not our one connection
            continue;
        }
        return CallbackConnection(accepted.socket);
    }
}

}  // namespace vortelin
