#pragma once

#include <httplib.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vortelin::testing {

// A real HTTP server on 127.0.0.1 with a port the system picks. Register handlers on server()
// before calling start(); every request is recorded for the test to look at.
class LoopbackServer {
  public:
    struct Request {
        std::string method;
        std::string target;  // path with the raw query, as sent
        std::string body;
        httplib::Headers headers;
    };

    LoopbackServer();
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    httplib::Server& server() { return server_; }
    void start();
    int port() const { return port_; }
    std::string base_url() const;  // "http://127.0.0.1:<port>", no trailing slash

    // Shorthands for fixed answers.
    void serve_text(const std::string& path, std::string body, std::string type = "application/json",
                    int status = 200);
    void serve_bytes(const std::string& path, std::string bytes);

    std::vector<Request> requests() const;

  private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    mutable std::mutex mutex_;
    std::vector<Request> requests_;
};

}  // namespace vortelin::testing
