#include "server/callback_listener.hpp"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "support/files.hpp"
#include "support/text.hpp"

namespace vortelin {
namespace {

using Clock = std::chrono::steady_clock;

// How long closing waits for the browser to finish sending and reading before it lets go anyway. A
// close with the browser's bytes still unread resets the connection, and on Windows the reset
// throws away the page the browser had not read yet; a browser that is slow to be scheduled (a
// busy machine) needs more than a moment. One that has finished ends the wait at once.
constexpr auto kCloseGrace = std::chrono::milliseconds(2000);
constexpr std::size_t kChunk = 4096;
// How often a wait that can be cancelled looks whether it was.
constexpr auto kCancelLook = std::chrono::milliseconds(50);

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

// Best effort: a browser that has gone away is no error worth reporting.
void send_all(platform::SocketHandle socket, std::string_view bytes) {
    while (!bytes.empty()) {
        const long sent = platform::send_some(socket, bytes.data(), bytes.size());
        if (sent <= 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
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

void CallbackConnection::write_all(std::string_view bytes) {
    send_all(socket_, bytes);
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

namespace {

// A browser opens a few connections at once; far more than that is someone else's flood, and the
// oldest connection then makes room.
constexpr std::size_t kMaxOpenConnections = 32;

// One accepted connection while the wait goes on.
struct Visit {
    platform::SocketHandle socket = platform::kNoSocket;
    Clock::time_point deadline;
    std::string received;
    bool answered = false;  // answered and ended on our side; read to its end, then closed
};

// The visits still open; whatever ends the wait closes them all.
class Visits {
  public:
    Visits() = default;
    Visits(const Visits&) = delete;
    Visits& operator=(const Visits&) = delete;
    ~Visits() {
        for (const auto& visit : list) platform::close_socket(visit.socket);
    }
    void close(std::size_t index) {
        platform::close_socket(list[index].socket);
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(index));
    }
    // Hands the socket over to a CallbackConnection, which closes it gently.
    CallbackConnection take(std::size_t index) {
        CallbackConnection connection(list[index].socket);
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(index));
        return connection;
    }
    std::vector<Visit> list;
};

}  // namespace

Result<CallbackRequest, CallbackWaitFailure> CallbackListener::wait_for_request(const CallbackWait& wait) {
    const auto give_up_at = Clock::now() + wait.overall;
    Visits visits;
    std::optional<std::string> last_failure;  // of a connection that brought no whole request line
    const auto fail = [](bool connected, std::string reason) {
        return std::unexpected(CallbackWaitFailure{connected, false, std::move(reason)});
    };

    // Answered and ended on our side, the connection is read to its end before it closes, as in
    // ~CallbackConnection, so the browser gets the whole page.
    const auto answer = [&](Visit& visit, std::string_view bytes) {
        send_all(visit.socket, bytes);
        platform::shutdown_sending(visit.socket);
        visit.answered = true;
        visit.deadline = Clock::now() + kCloseGrace;
    };
    // A visit whose line cannot be had: told so when it sent anything, and the wait goes on.
    const auto broken = [&](std::size_t index, std::string reason) {
        last_failure = std::move(reason);
        if (visits.list[index].received.empty()) return visits.close(index);
        answer(visits.list[index], wait.answer_to_broken);
    };

    for (;;) {
        if (wait.cancelled && wait.cancelled()) {
            return std::unexpected(CallbackWaitFailure{false, true, "cancelled"});
        }
        const auto now = Clock::now();
        for (std::size_t i = visits.list.size(); i-- > 0;) {
            if (visits.list[i].deadline > now) continue;
            if (visits.list[i].answered) {
                visits.close(i);
            } else {
                broken(i,
                       "the browser sent no request line within " + describe_duration(wait.per_connection));
            }
        }
        if (now >= give_up_at) {
            if (last_failure) return fail(true, std::move(*last_failure));
            for (const auto& visit : visits.list) {
                if (!visit.answered)
                    return fail(true,
                                "the browser sent no request line within " + describe_duration(wait.overall));
            }
            return fail(false, "the browser did not connect within " + describe_duration(wait.overall));
        }

        auto wake_at = give_up_at;
        // A cancel is looked for a few times a second.
        if (wait.cancelled) wake_at = std::min(wake_at, now + kCancelLook);
        std::vector<platform::SocketHandle> sockets{socket_};
        for (const auto& visit : visits.list) {
            wake_at = std::min(wake_at, visit.deadline);
            sockets.push_back(visit.socket);
        }
        std::vector<bool> ready;
        const int waited = platform::wait_any_readable(sockets, ready, milliseconds_left(wake_at));
        if (waited < 0) return fail(false, last_error_text());
        if (waited == 0) continue;

        // Visits first, from the back, so closing one does not shift the indices still to come.
        for (std::size_t i = visits.list.size(); i-- > 0;) {
            if (!ready[i + 1]) continue;
            auto& visit = visits.list[i];
            char chunk[kChunk];
            const long got = platform::receive_some(visit.socket, chunk, sizeof chunk);
            if (visit.answered) {
                if (got <= 0) visits.close(i);
                continue;
            }
            if (got < 0) {
                last_failure = last_error_text();
                visits.close(i);  // the connection is gone: no one to answer
                continue;
            }
            const auto searched_from = visit.received.size();
            visit.received.append(chunk, static_cast<std::size_t>(got));
            const auto line_end = visit.received.find('\n', searched_from);
            if (line_end != std::string::npos)
                visit.received.resize(line_end + 1);  // the rest is never looked at
            const bool complete = got == 0 || line_end != std::string::npos;
            if (visit.received.size() > wait.max_line) {
                broken(i, "the request line is longer than " + std::to_string(wait.max_line) + " bytes");
                continue;
            }
            if (!complete) continue;
            if (wait.is_awaited(visit.received)) {
                auto line = std::move(visit.received);
                return CallbackRequest{visits.take(i), std::move(line)};
            }
            if (visit.received.empty()) {
                visits.close(i);  // a connection opened ahead and closed unused
                continue;
            }
            // Another request (the page's icon, a forged callback): its answer, and the wait goes on.
            answer(visit, wait.answer_to(visit.received));
        }

        if (ready[0]) {
            for (;;) {
                auto accepted = platform::accept_connection(socket_);
                if (accepted.socket == platform::kNoSocket) {
                    if (accepted.retry) break;
                    return fail(false, describe_os_error(accepted.error));
                }
                if (!is_loopback(accepted.peer)) {
                    platform::close_socket(accepted.socket);  // not the browser on this machine
                    continue;
                }
                if (visits.list.size() == kMaxOpenConnections) visits.close(0);
                visits.list.push_back(Visit{accepted.socket, Clock::now() + wait.per_connection, {}, false});
            }
        }
    }
}

}  // namespace vortelin
