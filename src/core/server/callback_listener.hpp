#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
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

    // The bytes up to and including the first LF, or up to the end of the stream when none comes.
    // Fails when the line grows past max_length bytes or nothing more arrives within timeout.
    Outcome<std::string> read_line(std::size_t max_length, std::chrono::milliseconds timeout);
    // Best effort: a browser that has gone away is no error worth reporting.
    void write_all(std::string_view bytes);

  private:
    platform::SocketHandle socket_;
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

    // Waits up to timeout for one connection from a loopback peer; any other peer is closed at
    // once and the wait goes on.
    Outcome<CallbackConnection> accept(std::chrono::milliseconds timeout);

  private:
    explicit CallbackListener(platform::SocketHandle socket) : socket_(socket) {}
    platform::SocketHandle socket_;
};

}  // namespace vortelin
