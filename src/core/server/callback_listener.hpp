#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "platform/sockets.hpp"
#include "support/outcome.hpp"

namespace vortelin {

// One accepted connection of the callback listener. Closing it first ends our side and lets the
// browser read the answer to its end, so a closing socket does not cut the page off.
class CallbackConnection {
  public:
    explicit CallbackConnection(platform::SocketHandle socket) : socket_(socket) {}
    ~CallbackConnection();
    CallbackConnection(CallbackConnection&& other) noexcept;
    CallbackConnection& operator=(CallbackConnection&&) = delete;
    CallbackConnection(const CallbackConnection&) = delete;
    CallbackConnection& operator=(const CallbackConnection&) = delete;

    // Best effort: a browser that has gone away is no error worth reporting.
    void write_all(std::string_view bytes);

  private:
    platform::SocketHandle socket_;
};

// The connection that brought the awaited request, and its first line: the bytes up to and including
// the first LF, or up to the end of the stream when none came.
struct CallbackRequest {
    CallbackConnection connection;
    std::string line;
};

struct CallbackWait {
    std::chrono::milliseconds overall{0};         // for the awaited request, from the start
    std::chrono::milliseconds per_connection{0};  // for a connection's first line, from its accept
    std::size_t max_line = 0;
    // Whether a whole request line is the awaited one.
    std::function<bool(std::string_view line)> is_awaited;
    // The answer to every other whole request line.
    std::function<std::string(std::string_view line)> answer_to;
    // The answer on a connection whose line runs past max_line or does not end within per_connection.
    std::string answer_to_broken;
    // Asked a few times a second; true ends the wait.
    std::function<bool()> cancelled;
};

struct CallbackWaitFailure {
    bool connected = false;  // some connection came, but none with the awaited request
    bool cancelled = false;  // ended by cancelled()
    std::string reason;
};

// A TCP listener on 127.0.0.1 that takes connections from loopback addresses only.
class CallbackListener {
  public:
    // Fails with the system's description of why the port cannot be bound.
    static Outcome<CallbackListener> open(std::uint16_t port);
    ~CallbackListener();
    CallbackListener(CallbackListener&& other) noexcept;
    CallbackListener& operator=(CallbackListener&&) = delete;
    CallbackListener(const CallbackListener&) = delete;
    CallbackListener& operator=(const CallbackListener&) = delete;

    // Takes connections from loopback peers (any other is closed at once) and reads them side by
    // side, each for up to per_connection, until one brings the awaited request line. Every other
    // line gets its answer; an overlong or unfinished one gets answer_to_broken, a connection that
    // brings nothing is closed, and the wait goes on: only the awaited line, the overall time or a
    // cancel ends it.
    Result<CallbackRequest, CallbackWaitFailure> wait_for_request(const CallbackWait& wait);

  private:
    explicit CallbackListener(platform::SocketHandle socket) : socket_(socket) {}
    platform::SocketHandle socket_;
};

}  // namespace vortelin
