#include "support/loopback_server.hpp"

#include <chrono>
#include <stdexcept>

namespace vortelin::testing {

LoopbackServer::LoopbackServer() {
    // Recorded before the answer is written (the logger runs after it), so a test that has its
    // answer always finds the request in the list.
    server_.set_post_routing_handler([this](const httplib::Request& request, httplib::Response&) {
        std::lock_guard lock(mutex_);
        requests_.push_back({request.method, request.target, request.body, request.headers});
    });
}

LoopbackServer::~LoopbackServer() {
    server_.stop();
    if (thread_.joinable()) thread_.join();
}

void LoopbackServer::start() {
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("loopback server could not bind");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

std::string LoopbackServer::base_url() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

void LoopbackServer::serve_text(const std::string& path, std::string body, std::string type, int status) {
    server_.Get(path, [body = std::move(body), type = std::move(type), status](const httplib::Request&,
                                                                               httplib::Response& response) {
        response.status = status;
        response.set_content(body, type);
    });
}

void LoopbackServer::serve_bytes(const std::string& path, std::string bytes) {
    serve_text(path, std::move(bytes), "application/octet-stream");
}

std::vector<LoopbackServer::Request> LoopbackServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

}  // namespace vortelin::testing
