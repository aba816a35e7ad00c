#include "server/http_client.hpp"

#include <curl/curl.h>

#include <cctype>
#include <charconv>
#include <memory>
#include <mutex>
#include <tuple>

#include "platform/os.hpp"
#include "support/build_info.hpp"
#include "support/redact.hpp"
#include "support/text.hpp"

namespace vortelin {

bool names_refusal(std::string_view failure) {
    for (const std::string_view status : {": status code 401", ": status code 403"}) {
        for (auto at = failure.find(status); at != std::string_view::npos;
             at = failure.find(status, at + 1)) {
            const auto rest = failure.substr(at + status.size());
            if (rest.empty() || rest.starts_with(" (redirected from ")) return true;
        }
    }
    return false;
}
namespace {

constexpr int kMaxRedirects = 10;
constexpr std::string_view kTooBig = "the response is too big (over 10 MiB)";
constexpr std::string_view kHeaderTooLarge = "Bad Header: the server sent a header that is too large";
// No honest answer needs more header than this; an endless one is cut off here.
constexpr std::size_t kMostHeaderBytes = 256 * 1024;

struct EasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// Names a transport failure the way the player sees it in the status line.
std::string_view failure_kind(CURLcode code) {
    switch (code) {
        case CURLE_URL_MALFORMAT:
            return "Bad URL";
        case CURLE_UNSUPPORTED_PROTOCOL:
            return "Unknown Scheme";
        case CURLE_COULDNT_RESOLVE_HOST:
            return "Dns Failed";
        case CURLE_COULDNT_RESOLVE_PROXY:
            return "Malformed proxy";
        case CURLE_COULDNT_CONNECT:
        case CURLE_OPERATION_TIMEDOUT:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE:
            return "Connection Failed";
        case CURLE_TOO_MANY_REDIRECTS:
            return "Too Many Redirects";
        case CURLE_WEIRD_SERVER_REPLY:
            return "Bad Status";
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
            return "Bad Header";
        case CURLE_PROXY:
            return "Proxy failed to connect";
        case CURLE_LOGIN_DENIED:
            return "Provided proxy credentials are incorrect";
        default:
            return "Network Error";
    }
}

bool is_redirect_status(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

using Clock = std::chrono::steady_clock;

// How often the transfer loop looks at the cancel flag and the stall clock while nothing happens.
constexpr auto kPollInterval = std::chrono::milliseconds(50);
// Big enough that a fast download costs few calls, small enough to keep memory flat.
constexpr long kReceiveBuffer = 256 * 1024;

// One hop of a request: what came back and how far the answer got.
struct Transfer {
    CURL* easy = nullptr;
    const BodySink* sink = nullptr;
    const StreamOptions* options = nullptr;
    std::optional<std::string> stopped;  // the receiver's failure text
    bool cancelled = false;              // the body stopped on a cancel
    bool error_status = false;
    bool in_headers = false;    // a status line came and its headers have not ended yet
    bool headers_done = false;  // the final (non-1xx) answer's headers have all arrived
    bool header_too_large = false;
    std::size_t header_bytes = 0;
    AnswerHead head;
    Clock::time_point last_arrival;
};

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() &&
           (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n')) {
        text.remove_suffix(1);
    }
    return text;
}

std::optional<std::uint64_t> number_in(std::string_view text) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// "bytes 1000-1999/5000" or "bytes 1000-1999/*": the first byte, and the whole size when given.
void read_content_range(std::string_view value, AnswerHead& head) {
    constexpr std::string_view kUnit = "bytes ";
    if (!value.starts_with(kUnit)) return;
    value.remove_prefix(kUnit.size());
    const auto dash = value.find('-');
    const auto slash = value.find('/');
    if (dash == std::string_view::npos || slash == std::string_view::npos || slash < dash) return;
    head.range_start = number_in(value.substr(0, dash));
    head.complete_size = number_in(value.substr(slash + 1)).value_or(0);
}

void read_header_line(std::string_view line, AnswerHead& head) {
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) return;
    const auto name = line.substr(0, colon);
    const auto value = trimmed(line.substr(colon + 1));
    if (equals_ignoring_ascii_case(name, "ETag")) {
        head.etag = value;
    } else if (equals_ignoring_ascii_case(name, "Last-Modified")) {
        head.last_modified = value;
    } else if (equals_ignoring_ascii_case(name, "Content-Range")) {
        read_content_range(value, head);
    }
}

// The end of an answer's headers: a successful answer's head is shown to whoever asked, and its
// size to the job's progress. False stops the transfer.
bool on_headers_end(Transfer& transfer) {
    long status = 0;
    curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &status);
    transfer.in_headers = false;
    transfer.headers_done = status >= 200;
    if (!transfer.headers_done || status >= 300) return true;
    auto& head = transfer.head;
    head.status = status;
    curl_off_t length = -1;
    if (curl_easy_getinfo(transfer.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK &&
        length >= 0)
        head.content_length = static_cast<std::uint64_t>(length);
    const auto& options = *transfer.options;
    if (options.on_head) {
        if (auto accepted = options.on_head(head); !accepted) {
            transfer.stopped = std::move(accepted.error());
            return false;
        }
    }
    if (!options.control) return true;
    // The whole file's size: a part says it in its Content-Range, a whole answer in its length.
    const auto total = status == 206 ? head.complete_size : head.content_length.value_or(0);
    if (total > 0) options.control->set_total(total);
    return true;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    transfer.last_arrival = Clock::now();
    const std::string_view line(data, size * count);
    transfer.header_bytes += line.size();
    if (transfer.header_bytes > kMostHeaderBytes) {
        transfer.header_too_large = true;
        return 0;
    }
    if (line.starts_with("HTTP/")) {
        transfer.in_headers = true;
        transfer.headers_done = false;
        transfer.head = AnswerHead{};
    } else if (line == "\r\n" || line == "\n") {
        transfer.header_bytes = 0;  // the limit is per answer: a 100 Continue or a redirect starts over
        if (!on_headers_end(transfer)) return 0;
    } else {
        read_header_line(line, transfer.head);
    }
    return size * count;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    transfer.last_arrival = Clock::now();
    const auto length = size * count;
    long status = 0;
    curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 400) {
        // The body of an error answer is never used: stop reading it.
        transfer.error_status = true;
        return 0;
    }
    if (is_redirect_status(status)) return length;  // the body of a redirect is not the answer
    // From a fast server one turn of the loop can take in many pieces: a cancel stops the next one.
    if (transfer.options->control && transfer.options->control->cancelled()) {
        transfer.cancelled = true;
        return 0;
    }
    auto taken = (*transfer.sink)({reinterpret_cast<const std::uint8_t*>(data), length});
    if (!taken) {
        transfer.stopped = std::move(taken.error());
        return 0;
    }
    if (transfer.options->control) transfer.options->control->advance(length);
    return length;
}

HttpError request_error(std::string description) {
    return HttpError{HttpError::Stage::Request, std::move(description)};
}

struct MultiDeleter {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};

// Why a hop was ended from our side, if it was.
enum class Ending { None, Cancelled, Stalled, TookTooLong };

// Runs one hop in a multi handle, so the loop can look at the cancel flag and the clocks at least
// every kPollInterval, whatever the server does.
std::pair<CURLcode, Ending> run_hop(CURL* easy, Transfer& transfer, const StreamOptions& options,
                                    std::optional<Clock::time_point> deadline) {
    std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
    if (!multi) return {CURLE_OUT_OF_MEMORY, Ending::None};
    curl_multi_add_handle(multi.get(), easy);
    transfer.last_arrival = Clock::now();
    Ending ending = Ending::None;
    CURLcode result = CURLE_OK;
    for (;;) {
        int running = 0;
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
            result = CURLE_OUT_OF_MEMORY;
            break;
        }
        if (running == 0) {
            int left = 0;
            while (CURLMsg* message = curl_multi_info_read(multi.get(), &left)) {
                if (message->msg == CURLMSG_DONE) result = message->data.result;
            }
            break;
        }
        if (options.control && options.control->cancelled()) {
            ending = Ending::Cancelled;
            break;
        }
        const auto now = Clock::now();
        if (now - transfer.last_arrival > options.limits.stall) {
            ending = Ending::Stalled;
            break;
        }
        if (options.control) options.control->still_waiting();
        if (deadline && now > *deadline) {
            ending = Ending::TookTooLong;
            break;
        }
        curl_multi_poll(multi.get(), nullptr, 0, static_cast<int>(kPollInterval.count()), nullptr);
    }
    curl_multi_remove_handle(multi.get(), easy);
    if (transfer.cancelled) ending = Ending::Cancelled;
    return {result, ending};
}

// "60 seconds" rather than "1 minute": the total limit is named the way players count it.
std::string in_seconds(std::chrono::milliseconds duration) {
    if (duration.count() % 1000 != 0) return describe_duration(duration);
    const auto seconds = duration.count() / 1000;
    return std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
}

// answered, when given, receives the status of a whole answer.
HttpOutcome<void> perform(const std::string& url, const HttpHeader* header, const std::string* post_body,
                          const BodySink& sink, const StreamOptions& options, long* answered = nullptr) {
    http_global_init();
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    if (!easy) return std::unexpected(request_error(redact_url(url) + ": Network Error: out of memory"));
    Transfer transfer{easy.get(), &sink, &options};
    char message[CURL_ERROR_SIZE] = {};
    std::unique_ptr<curl_slist, ListDeleter> headers;
    const auto agent = user_agent();

    curl_easy_setopt(easy.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy.get(), CURLOPT_ERRORBUFFER, message);
    curl_easy_setopt(easy.get(), CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy.get(), CURLOPT_USERAGENT, agent.c_str());
    curl_easy_setopt(easy.get(), CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(options.limits.connect.count()));
    curl_easy_setopt(easy.get(), CURLOPT_BUFFERSIZE, kReceiveBuffer);
    // Redirects are followed here, hop by hop, so that each one can be checked before it is sent.
    curl_easy_setopt(easy.get(), CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(easy.get(), CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(easy.get(), CURLOPT_HEADERDATA, &transfer);
    const auto add_header = [&](const HttpHeader& extra) {
        auto* list = curl_slist_append(headers.get(), (extra.name + ": " + extra.value).c_str());
        if (list) {
            (void)headers.release();
            headers.reset(list);
        }
    };
    if (header) add_header(*header);
    for (const auto& extra : options.headers) add_header(extra);
    if (headers) curl_easy_setopt(easy.get(), CURLOPT_HTTPHEADER, headers.get());
    if (post_body) {
        curl_easy_setopt(easy.get(), CURLOPT_POSTFIELDS, post_body->data());
        curl_easy_setopt(easy.get(), CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(post_body->size()));
    }
    std::optional<Clock::time_point> deadline;
    if (options.limits.total.count() > 0) deadline = Clock::now() + options.limits.total;

    std::string current = url;
    int redirects = 0;
    CURLcode code = CURLE_OK;
    long status = 0;
    for (;;) {
        transfer.stopped.reset();
        transfer.error_status = transfer.headers_done = transfer.in_headers = false;
        transfer.header_bytes = 0;
        message[0] = '\0';
        curl_easy_setopt(easy.get(), CURLOPT_URL, current.c_str());
        Ending ending = Ending::None;
        std::tie(code, ending) = run_hop(easy.get(), transfer, options, deadline);
        if (ending == Ending::Cancelled) {
            return std::unexpected(HttpError{HttpError::Stage::Cancelled, std::string(kCancelled)});
        }
        if (ending == Ending::Stalled) {
            auto error = request_error(redact_url(current) +
                                       ": Network Error: the server stopped sending (nothing for " +
                                       describe_duration(options.limits.stall) + ")");
            error.stalled = true;
            return std::unexpected(std::move(error));
        }
        if (ending == Ending::TookTooLong) {
            return std::unexpected(request_error(
                redact_url(current) + ": Network Error: the server did not finish answering within " +
                in_seconds(options.limits.total)));
        }
        // libcurl refuses a single header line over its own limit as if memory had run out.
        if (transfer.header_too_large || (code == CURLE_OUT_OF_MEMORY && transfer.in_headers)) {
            return std::unexpected(request_error(redact_url(current) + ": " + std::string(kHeaderTooLarge)));
        }
        status = 0;
        curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &status);

        char* location = nullptr;
        if (code != CURLE_OK || !is_redirect_status(status) ||
            curl_easy_getinfo(easy.get(), CURLINFO_REDIRECT_URL, &location) != CURLE_OK || !location) {
            break;
        }
        const std::string next = location;
        if (redirects == kMaxRedirects) {
            return std::unexpected(request_error(redact_url(url) + ": Too Many Redirects: more than " +
                                                 std::to_string(kMaxRedirects) + " redirects"));
        }
        if (!redirect_allowed(current, next)) {
            return std::unexpected(request_error(redact_url(current) +
                                                 ": Bad URL: refused to follow a redirect from https to " +
                                                 redact_url(next)));
        }
        // Like browsers: 303 always, and 301/302 after a POST, continue as a plain GET.
        if (status == 303 || (post_body && (status == 301 || status == 302))) {
            curl_easy_setopt(easy.get(), CURLOPT_HTTPGET, 1L);
            post_body = nullptr;
        }
        current = next;
        ++redirects;
    }

    if (status >= 400 && (code == CURLE_OK || transfer.error_status)) {
        auto description = redact_url(current) + ": status code " + std::to_string(status);
        if (redirects > 0) description += " (redirected from " + redact_url(url) + ")";
        return std::unexpected(HttpError{HttpError::Stage::Request, std::move(description), status});
    }
    if (transfer.stopped) {
        return std::unexpected(HttpError{HttpError::Stage::Stopped, std::move(*transfer.stopped), status});
    }
    if (code != CURLE_OK) {
        std::string detail = message[0] ? message : curl_easy_strerror(code);
        // An answer whose headers came and whose body then broke off is a failed read, not a failed request.
        if (transfer.headers_done) return std::unexpected(HttpError{HttpError::Stage::Read, detail});
        return std::unexpected(
            request_error(redact_url(current) + ": " + std::string(failure_kind(code)) + ": " + detail));
    }
    if (answered) *answered = status;
    return {};
}

// Collects a body in memory, up to limit bytes (0: no limit); a text answer must be UTF-8.
HttpOutcome<Bytes> collect(const std::string& url, const HttpHeader* header, const std::string* post_body,
                           std::size_t limit, bool text, const StreamOptions& options) {
    Bytes body;
    bool too_big = false;
    const BodySink sink = [&](std::span<const std::uint8_t> piece) -> Outcome<void> {
        if (limit != 0 && body.size() + piece.size() > limit) {
            too_big = true;
            return Failure(std::string(kTooBig));
        }
        body.insert(body.end(), piece.begin(), piece.end());
        return {};
    };
    long status = 0;
    auto answer = perform(url, header, post_body, sink, options, &status);
    if (!answer) {
        if (too_big)
            return std::unexpected(
                HttpError{HttpError::Stage::Read, std::string(kTooBig), answer.error().status});
        return std::unexpected(std::move(answer.error()));
    }
    if (text && !is_valid_utf8(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()))) {
        return std::unexpected(HttpError{HttpError::Stage::Read, std::string(kNotUtf8), status});
    }
    return body;
}

HttpOutcome<std::string> as_text(HttpOutcome<Bytes> answer) {
    if (!answer) return std::unexpected(std::move(answer.error()));
    return std::string(answer->begin(), answer->end());
}

StreamOptions with_text_limits(StreamOptions options) {
    if (options.limits.total.count() == 0) options.limits.total = kTextAnswerTime;
    return options;
}

bool is_https(std::string_view url) {
    constexpr std::string_view kScheme = "https://";
    if (url.size() < kScheme.size()) return false;
    for (std::size_t i = 0; i < kScheme.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(url[i])) != kScheme[i]) return false;
    }
    return true;
}

}  // namespace

bool redirect_allowed(std::string_view from, std::string_view to) {
    return !is_https(from) || is_https(to);
}

std::string user_agent() {
    return "VortelinLauncher/" + std::string(kRunningVersion) +
           (platform::kWindows ? " (Windows)" : " (Linux)");
}

void http_global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

HttpOutcome<void> http_get_streamed(const std::string& url, const BodySink& sink,
                                    const StreamOptions& options) {
    return perform(url, nullptr, nullptr, sink, options);
}

HttpOutcome<std::string> http_get_text(const std::string& url, const StreamOptions& options) {
    return as_text(collect(url, nullptr, nullptr, kTextAnswerLimit, true, with_text_limits(options)));
}

HttpOutcome<Bytes> http_get_bytes(const std::string& url, const StreamOptions& options) {
    return collect(url, nullptr, nullptr, 0, false, options);
}

HttpOutcome<std::string> http_post_text(const std::string& url, const HttpHeader& header,
                                        const std::string& body, const StreamOptions& options) {
    return as_text(collect(url, &header, &body, kTextAnswerLimit, true, with_text_limits(options)));
}

}  // namespace vortelin
