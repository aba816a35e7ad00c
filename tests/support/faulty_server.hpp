#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>

#include "platform/sockets.hpp"

namespace vortelin::testing {

// A raw HTTP server on 127.0.0.1 whose every answer goes wrong the same way, as real networks and
// servers do. It answers "200 OK" with a Content-Length of announced bytes, sends the first part of
// the body, and then:
enum class Fault {
    Stall,     // sends nothing more and keeps the connection open (until the server goes)
    Reset,     // resets the connection
    CutShort,  // closes the connection cleanly, short of the announced length
    Silent,    // (instead of any of that) accepts the connection and never answers at all
};

class FaultyServer {
  public:
    FaultyServer(Fault fault, std::string first_part, std::size_t announced);
    ~FaultyServer();
    FaultyServer(const FaultyServer&) = delete;
    FaultyServer& operator=(const FaultyServer&) = delete;

    std::string url(const std::string& path) const;
    int connections() const { return connections_.load(); }

  private:
    void serve();
    void answer(platform::SocketHandle connection);

    Fault fault_;
    std::string first_part_;
    std::size_t announced_;
    platform::SocketHandle listener_ = platform::kNoSocket;
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> connections_{0};
    std::thread thread_;
};

}  // namespace vortelin::testing
