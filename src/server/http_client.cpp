#include "server/http_client.hpp"

#include <curl/curl.h>

#include <memory>
#include <mutex>

#include "support/text.hpp"

namespace vortelin {
namespace {

constexpr long kMaxRedirects = 10;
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
        case CURLE_URL_MALFORMAT: return "Bad URL";
        case CURLE_UNSUPPORTED_PROTOCOL: return "Unknown Scheme";
        case CURLE_COULDNT_RESOLVE_HOST: return "Dns Failed";
        case CURLE_COULDNT_RESOLVE_PROXY: return "Malformed proxy";
        case CURLE_COULDNT_CONNECT:
        case CURLE_OPERATION_TIMEDOUT:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE:
            return "Connection Failed";
        case CURLE_TOO_MANY_REDIRECTS: return "Too Many Redirects";
        case CURLE_WEIRD_SERVER_REPLY: return "Bad Status";
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
            return "Bad Header";
        case CURLE_PROXY: return "Proxy failed to connect";
        case CURLE_LOGIN_DENIED: return "Provided proxy credentials are incorrect";
        default: return "Network Error";
    }
}

struct Transfer {
    CURL* easy = nullptr;
    Bytes body;
    std::size_t limit = 0;  // 0: none
    bool too_big = false;
    bool error_status = false;
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const auto length = size * count;
    long status = 0;
    curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 400) {
        // The body of an error answer is never used: stop reading it.
        transfer.error_status = true;
        return 0;
    }
    if (transfer.limit != 0 && transfer.body.size() + length > transfer.limit) {
        transfer.too_big = true;
        return 0;
    }
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(data);
    transfer.body.insert(transfer.body.end(), bytes, bytes + length);
    return length;
}

HttpOutcome<Bytes> perform(const std::string& url, const HttpHeader* header, const std::string* post_body,
                                 std::size_t limit) {
    http_global_init();
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    if (!easy) return std::unexpected(HttpError{HttpError::Stage::Request, url + ": Network Error: out of memory"});
    Transfer transfer{easy.get(), {}, limit};
    char message[CURL_ERROR_SIZE] = {};
    std::unique_ptr<curl_slist, ListDeleter> headers;

    curl_easy_setopt(easy.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy.get(), CURLOPT_ERRORBUFFER, message);
    curl_easy_setopt(easy.get(), CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy.get(), CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy.get(), CURLOPT_MAXREDIRS, kMaxRedirects);
    // A redirect never leaves https for plain http.
    const bool secure = url.starts_with("https://") || url.starts_with("HTTPS://");
    curl_easy_setopt(easy.get(), CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
    curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &transfer);
    if (header) {
        headers.reset(curl_slist_append(nullptr, (header->name + ": " + header->value).c_str()));
        curl_easy_setopt(easy.get(), CURLOPT_HTTPHEADER, headers.get());
    }
    if (post_body) {
        curl_easy_setopt(easy.get(), CURLOPT_POSTFIELDS, post_body->data());
        curl_easy_setopt(easy.get(), CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(post_body->size()));
    }

    const CURLcode code = curl_easy_perform(easy.get());

    long status = 0;
    long redirects = 0;
    char* effective = nullptr;
    curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &status);
    curl_easy_getinfo(easy.get(), CURLINFO_REDIRECT_COUNT, &redirects);
    curl_easy_getinfo(easy.get(), CURLINFO_EFFECTIVE_URL, &effective);
    const std::string final_url = effective ? effective : url;

    if (status >= 400 && (code == CURLE_OK || transfer.error_status)) {
        auto description = final_url + ": status code " + std::to_string(status);
        if (redirects > 0) description += " (redirected from " + url + ")";
        return std::unexpected(HttpError{HttpError::Stage::Request, description});
    }
    if (transfer.too_big) return std::unexpected(HttpError{HttpError::Stage::Read, std::string(kTooBig)});
    if (code != CURLE_OK) {
        std::string detail = message[0] ? message : curl_easy_strerror(code);
        // An answer that started and then broke off is a failed read of the body, not of the request.
        const bool answered = status > 0 && status < 400 && code != CURLE_TOO_MANY_REDIRECTS;
        if (answered) return std::unexpected(HttpError{HttpError::Stage::Read, detail});
        return std::unexpected(
            HttpError{HttpError::Stage::Request, url + ": " + std::string(failure_kind(code)) + ": " + detail});
    }
    return std::move(transfer.body);
}

HttpOutcome<std::string> as_text(HttpOutcome<Bytes> answer) {
    if (!answer) return std::unexpected(std::move(answer.error()));
    std::string text(answer->begin(), answer->end());
    if (!is_valid_utf8(text)) return std::unexpected(HttpError{HttpError::Stage::Read, std::string(kNotUtf8)});
    return text;
}

}  // namespace

void http_global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

HttpOutcome<std::string> http_get_text(const std::string& url) {
    return as_text(perform(url, nullptr, nullptr, kTextAnswerLimit));
}

HttpOutcome<Bytes> http_get_bytes(const std::string& url) {
    return perform(url, nullptr, nullptr, 0);
}

HttpOutcome<std::string> http_post_text(const std::string& url, const HttpHeader& header, const std::string& body) {
    return as_text(perform(url, &header, &body, kTextAnswerLimit));
}

}  // namespace vortelin
