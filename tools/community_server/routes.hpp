#pragma once

// The server's request handlers, grouped by what they serve. Each group registers its routes on
// the httplib server; they share one ServerContext that outlives the server.

#include <httplib.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <string>

#include "community_server.hpp"
#include "sessions.hpp"

namespace vortelin::community {

struct ServerContext {
    std::filesystem::path content;
    std::string public_url;  // how browsers reach this server, no trailing slash
    SessionStore sessions;
    std::function<void(const std::string&)> log;
    std::uint64_t throttle = 0;  // bytes per second for files; 0: as fast as the machine
    FileFaults faults;
    std::atomic<int> faults_used{0};
    std::atomic<bool> stopping{false};  // a stalled answer stops waiting
};

// Answers with a file of the content folder, streamed from disk (at the throttled rate, if any):
// the whole file, or the one range asked for (206; 416 when it lies beyond the end), with ETag and
// Last-Modified, and If-Range honoured. How many bytes went out is logged once the answer ends.
void send_file(const httplib::Request& request, httplib::Response& response, ServerContext& context,
               const std::filesystem::path& path);

// /auth/url, /auth/consent, /auth/exchange
void add_auth_routes(httplib::Server& server, ServerContext& context);
// /catalog and /download/<id>: what the caller's roles allow
void add_mod_routes(httplib::Server& server, ServerContext& context);
// /launcher.json, /manifest.json, /targets.json, /targets.json.minisig and every plain file below
// files/; registered last, as it catches every other path
void add_file_routes(httplib::Server& server, ServerContext& context);

// Answer helpers shared by the groups.
void answer_json(httplib::Response& response, int status, const nlohmann::json& body);
void answer_error(httplib::Response& response, int status, const std::string& message);
// A broken content folder is the maintainer's to fix: the detail goes to the log, not the client.
void answer_content_error(httplib::Response& response, const ServerContext& context,
                          const std::string& detail);

}  // namespace vortelin::community
