#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/sockets.hpp"

namespace vortelin::testing {

// A raw HTTP server on 127.0.0.1 whose every answer goes wrong the same way, as real networks and
// servers do. It answers "200 OK" with a Content-Length of announced bytes, sends the first part of
// the body, and then:
enum class Fault {
    Stall,           // sends nothing more and keeps the connection open (until the server goes)
    Reset,           // resets the connection
    CutShort,        // closes the connection cleanly, short of the announced length
    Silent,          // (instead of any of that) accepts the connection and never answers at all
    Trickle,         // sends a byte every 50 ms after the first part, for as long as the client listens
    HugeHeader,      // (instead of all that) an answer with a 1 MiB header line
    EndlessHeaders,  // (instead of all that) header lines without end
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

// How one answer of a FileServer goes. By default it serves what was asked, whole, and closes.
struct Answer {
    enum class Range {
        Honour,         // a 206 for "bytes=N-" when If-Range names this version, else the whole file
        Ignore,         // always the whole file (200), as servers without range support do
        IgnoreIfRange,  // a 206 for "bytes=N-" whatever version If-Range names: a server that lies
        Refuse,         // 416 for any range
    } range = Range::Honour;
    // Body bytes sent before the connection breaks.
    std::optional<std::size_t> break_after;
    // Close: ends it cleanly, short of its length; Stall: holds it open, sending nothing more.
    enum class Break { Reset, Close, Stall } how = Break::Reset;
    int status = 0;       // when not 0: this status with an empty body, nothing else
    bool silent = false;  // reads the request and never answers, holding the connection open
    // After this answer the file becomes this content: a new version with a new ETag and date, or,
    // with same_version, under the old ones (a server that breaks its word).
    std::optional<std::string> then_content;
    bool same_version = false;
};

// What a FileServer was asked.
struct SeenRequest {
    std::string range;     // the Range header, empty when none
    std::string if_range;  // the If-Range header, empty when none
    std::string user_agent;
};

// A raw HTTP server on 127.0.0.1 that serves one file under any path the way a real file server
// does (ETag, Last-Modified, Content-Range), with each answer going as the script says, in turn;
// answers past the script serve normally.
class FileServer {
  public:
    enum class Validators { ETagAndDate, DateOnly, None };
    FileServer(std::string content, std::vector<Answer> script,
               Validators validators = Validators::ETagAndDate);
    ~FileServer();
    FileServer(const FileServer&) = delete;
    FileServer& operator=(const FileServer&) = delete;

    std::string url(const std::string& path) const;
    std::vector<SeenRequest> requests() const;
    std::size_t body_bytes_sent() const { return body_bytes_.load(); }

  private:
    void serve();
    // False when the connection is to be held open (a stall).
    bool answer(platform::SocketHandle connection, const Answer& plan);

    std::string content_;
    int version_ = 1;
    std::vector<Answer> script_;
    Validators validators_;
    platform::SocketHandle listener_ = platform::kNoSocket;
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<std::size_t> body_bytes_{0};
    mutable std::mutex mutex_;
    std::vector<SeenRequest> requests_;
    std::thread thread_;
};

}  // namespace vortelin::testing
