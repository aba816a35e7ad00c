#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/outcome.hpp"
#include "tasks/job_control.hpp"

namespace vortelin {

// Whether a failure text names an answer of 401 or 403 (a token the server does not accept), as
// this client describes statuses: "<address>: status code 401", maybe " (redirected from ...)".
bool names_refusal(std::string_view failure);

// Whether the request itself failed (transport, or a status of 400 and above) or the answer's
// body could not be read; callers word the two differently.
// A transfer ended early by the receiver (Stopped: its own text is the description) or by the
// player (Cancelled) is neither: callers pass those texts on as they are.
struct HttpError {
    enum class Stage { Request, Read, Stopped, Cancelled };
    Stage stage = Stage::Request;
    std::string description;
    // The status of the server's answer; 0 when no whole answer came (no connection, a stall, a
    // reply cut off), so callers can tell "no answer" from "the server said no".
    long status = 0;
    // Stopped because the answer was longer than StreamOptions::size_limit.
    bool beyond_size_limit = false;
    // Ended because nothing arrived for the stall limit.
    bool stalled = false;
};

template <class T>
using HttpOutcome = Result<T, HttpError>;

// The player's text for a failed request: the request prefix when the request itself failed, the
// read prefix when the body could not be read; either followed by the error's description.
inline std::string failure_text(const HttpError& error, std::string_view request_prefix,
                                std::string_view read_prefix) {
    switch (error.stage) {
        case HttpError::Stage::Request:
            return std::string(request_prefix) + error.description;
        case HttpError::Stage::Read:
            return std::string(read_prefix) + error.description;
        case HttpError::Stage::Stopped:
        case HttpError::Stage::Cancelled:
            break;
    }
    return error.description;
}

struct HttpHeader {
    std::string name;
    std::string value;
};

inline constexpr std::size_t kTextAnswerLimit = 10 * 1024 * 1024;

// A redirect never leads from https down to plain http (nor to any other scheme).
bool redirect_allowed(std::string_view from, std::string_view to);

// Sets up libcurl once for the whole process; call before any worker starts.
void http_global_init();

// Limits that end a transfer that has stopped, never a download that is slow but working.
struct TransferLimits {
    std::chrono::milliseconds connect = std::chrono::seconds(20);
    // Nothing at all arriving for this long (no header, no body byte) ends the request. A download
    // counts it from its last body byte, across its reconnects: a server that stopped answering is
    // reported after this long, however often the download tried again meanwhile.
    std::chrono::milliseconds stall = std::chrono::seconds(30);
    // A download's connection silent for this long is given up for a new one (within stall): a
    // connection that died quietly on the way costs this, not the whole stall limit.
    std::chrono::milliseconds silent_connection = std::chrono::seconds(10);
    // The longest a whole request may take, redirects included; zero: no limit. Downloads have
    // none; text requests take kTextAnswerTime when this is zero.
    std::chrono::milliseconds total{0};
    // A download that breaks off after some of its bytes arrived reconnects this many times and
    // continues where it stopped, waiting first_reconnect_wait before the first reconnect and twice
    // as long before each next one.
    int reconnects = 3;
    std::chrono::milliseconds first_reconnect_wait = std::chrono::seconds(1);
};

// A server that trickles a text answer byte by byte never holds the launcher longer than this.
inline constexpr std::chrono::milliseconds kTextAnswerTime = std::chrono::seconds(60);

// The head of a successful (2xx) answer, as far as a download that continues needs it.
struct AnswerHead {
    long status = 0;
    std::string etag;
    std::string last_modified;
    // From the Content-Range of a 206: the first byte it holds, and the whole file's size (0 when
    // the server does not say).
    std::optional<std::uint64_t> range_start;
    std::uint64_t complete_size = 0;
    std::optional<std::uint64_t> content_length;
};

// Looks at an answer's head before any of its body arrives; a failure stops the transfer, which
// then fails with stage Stopped and that text.
using HeadCheck = std::function<Outcome<void>(const AnswerHead&)>;

// Takes the body of a successful answer piece by piece; a failure stops the transfer and becomes
// the request's failure (stage Stopped) with the receiver's own text.
using BodySink = std::function<Outcome<void>(std::span<const std::uint8_t>)>;

struct StreamOptions {
    TransferLimits limits;
    // Looked at between small steps: a cancel ends the transfer within about a tenth of a second.
    // Learns the body's size when the answer announces one.
    JobControl* control = nullptr;
    // Sent besides the client's own (User-Agent), on every hop of the request.
    std::vector<HttpHeader> headers;
    HeadCheck on_head;
    // Also handed each piece of the body once it is stored, in order, from every answer (one that
    // starts the file over too); a signature check hashes the download as it arrives.
    std::function<void(std::span<const std::uint8_t>)> observe;
    // A download into a file (fetch_into) holds at most this many bytes; 0: no limit. An answer that
    // announces more, or sends more, is stopped before the byte past it is written.
    std::uint64_t size_limit = 0;
    // A download into a file (fetch_into) says after each piece how many bytes the file holds,
    // written through to the system, of how many (0: not known yet), so its bytes can be read
    // while it grows. Fewer than the last time: the file started over.
    std::function<void(const std::filesystem::path& file, std::uint64_t size, std::uint64_t total)>
        on_file_written;
};

// What every request says it is: "VortelinLauncher/<version> (<Windows|Linux>)".
std::string user_agent();

// GET that hands the body to sink as it arrives, through a fixed-size buffer: memory stays bounded
// whatever the size of the answer.
HttpOutcome<void> http_get_streamed(const std::string& url, const BodySink& sink,
                                    const StreamOptions& options = {});

// Text answers are at most 10 MiB and must be UTF-8. The whole request takes at most
// options.limits.total, kTextAnswerTime when that is zero.
HttpOutcome<std::string> http_get_text(const std::string& url, const StreamOptions& options = {});
// The whole body in memory, with no cap: for small answers only.
HttpOutcome<Bytes> http_get_bytes(const std::string& url, const StreamOptions& options = {});
HttpOutcome<std::string> http_post_text(const std::string& url, const HttpHeader& header,
                                        const std::string& body, const StreamOptions& options = {});

}  // namespace vortelin
