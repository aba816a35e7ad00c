#include "server/http_client.hpp"

#include <curl/curl.h>

#include <cctype>
#include <memory>
#include <mutex>
#include <tuple>

#include "support/redact.hpp"
#include "support/text.hpp"

namespace vortelin {
namespace {

constexpr int kMaxRedirects = 10;
constexpr std::string_view kTooBig = "the response is too big (over 10 MiB)";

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
    JobControl* control = nullptr;
    std::optional<std::string> stopped;  // the receiver's failure text
    bool error_status = false;
    bool headers_done = false;  // the final (non-1xx) answer's headers have all arrived
    Clock::time_point last_arrival;
};

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    transfer.last_arrival = Clock::now();
    const std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
        transfer.headers_done = false;
    } else if (line == "\r\n" || line == "\n") {
        long status = 0;
        curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &status);
        transfer.headers_done = status >= 200;
        curl_off_t length = -1;
        if (transfer.headers_done && status < 300 && transfer.control &&
            curl_easy_getinfo(transfer.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK &&
            length > 0) {
            transfer.control->set_total(static_cast<std::uint64_t>(length));
        }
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
    auto taken = (*transfer.sink)({reinterpret_cast<const std::uint8_t*>(data), length});
    if (!taken) {
        transfer.stopped = std::move(taken.error());
        return 0;
    }
    if (transfer.control) transfer.control->advance(length);
    return length;
}

HttpError request_error(std::string description) {
    return HttpError{HttpError::Stage::Request, std::move(description)};
}

struct MultiDeleter {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};

// Why a hop was ended from our side, if it was.
enum class Ending { None, Cancelled, Stalled };

// Runs one hop in a multi handle, so the loop can look at the cancel flag and the stall clock at
// least every kPollInterval, whatever the server does.
std::pair<CURLcode, Ending> run_hop(CURL* easy, Transfer& transfer, const StreamOptions& options) {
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
        if (Clock::now() - transfer.last_arrival > options.limits.stall) {
            ending = Ending::Stalled;
            break;
        }
        curl_multi_poll(multi.get(), nullptr, 0, static_cast<int>(kPollInterval.count()), nullptr);
    }
    curl_multi_remove_handle(multi.get(), easy);
    return {result, ending};
}

// answered, when given, receives the status of a whole answer.
HttpOutcome<void> perform(const std::string& url, const HttpHeader* header, const std::string* post_body,
                          const BodySink& sink, const StreamOptions& options, long* answered = nullptr) {
    http_global_init();
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    if (!easy) return std::unexpected(request_error(redact_url(url) + ": Network Error: out of memory"));
    Transfer transfer{easy.get(), &sink, options.control};
    char message[CURL_ERROR_SIZE] = {};
    std::unique_ptr<curl_slist, ListDeleter> headers;

    curl_easy_setopt(easy.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy.get(), CURLOPT_ERRORBUFFER, message);
    curl_easy_setopt(easy.get(), CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy.get(), CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(options.limits.connect.count()));
    curl_easy_setopt(easy.get(), CURLOPT_BUFFERSIZE, kReceiveBuffer);
    // Redirects are followed here, hop by hop, so that each one can be checked before it is sent.
    curl_easy_setopt(easy.get(), CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(easy.get(), CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(easy.get(), CURLOPT_HEADERDATA, &transfer);
    if (header) {
        headers.reset(curl_slist_append(nullptr, (header->name + ": " + header->value).c_str()));
        curl_easy_setopt(easy.get(), CURLOPT_HTTPHEADER, headers.get());
    }
    if (post_body) {
        curl_easy_setopt(easy.get(), CURLOPT_POSTFIELDS, post_body->data());
        curl_easy_setopt(easy.get(), CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(post_body->size()));
    }

    std::string current = url;
    int redirects = 0;
    CURLcode code = CURLE_OK;
    long status = 0;
    for (;;) {
        transfer.stopped.reset();
        transfer.error_status = transfer.headers_done = false;
        message[0] = '\0';
        curl_easy_setopt(easy.get(), CURLOPT_URL, current.c_str());
        Ending ending = Ending::None;
        std::tie(code, ending) = run_hop(easy.get(), transfer, options);
        if (ending == Ending::Cancelled) {
            return std::unexpected(HttpError{HttpError::Stage::Cancelled, std::string(kCancelled)});
        }
        if (ending == Ending::Stalled) {
            return std::unexpected(request_error(redact_url(current) +
                                                 ": Network Error: the server stopped sending (nothing for " +
                                                 describe_duration(options.limits.stall) + ")"));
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

void http_global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

HttpOutcome<void> http_get_streamed(const std::string& url, const BodySink& sink,
                                    const StreamOptions& options) {
    return perform(url, nullptr, nullptr, sink, options);
}

HttpOutcome<std::string> http_get_text(const std::string& url, const StreamOptions& options) {
    return as_text(collect(url, nullptr, nullptr, kTextAnswerLimit, true, options));
}

HttpOutcome<Bytes> http_get_bytes(const std::string& url, const StreamOptions& options) {
    return collect(url, nullptr, nullptr, 0, false, options);
}

HttpOutcome<std::string> http_post_text(const std::string& url, const HttpHeader& header,
                                        const std::string& body, const StreamOptions& options) {
    return as_text(collect(url, &header, &body, kTextAnswerLimit, true, options));
}

}  // namespace vortelin
