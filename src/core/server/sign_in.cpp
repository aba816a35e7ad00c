#include "server/sign_in.hpp"

#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <cctype>
#include <nlohmann/json.hpp>
#include <span>
#include <vector>

#include "platform/os.hpp"
#include "server/callback_listener.hpp"
#include "server/callback_request.hpp"
#include "server/http_client.hpp"
#include "support/base64.hpp"
#include "support/json_text.hpp"
#include "support/text.hpp"

namespace vortelin {
namespace {

constexpr std::string_view kCodeFound = "<h2>Login completato</h2><p>Puoi tornare al launcher.</p>";
constexpr std::string_view kNoCode = "<h2>Login non riuscito</h2><p>Torna al launcher e riprova.</p>";

// For a callback that does not carry this sign-in's state: the browser of whoever sent it shows it.
constexpr std::string_view kForeignPage =
    "<h2>Login non riuscito</h2><p>Questa risposta non viene dall'accesso avviato dal launcher.</p>";

// For whatever else the browser asks the listener, such as /favicon.ico.
constexpr std::string_view kNotFoundAnswer =
    "HTTP/1.1 404 Not Found\r\n"
    "Content-Type: text/plain; charset=utf-8\r\n"
    "Content-Length: 9\r\n"
    "Connection: close\r\n"
    "\r\n"
    "Not Found";

std::string answer_page(std::string_view page, std::string_view status = "200 OK") {
    return "HTTP/1.1 " + std::string(status) +
           "\r\n"
           "Content-Type: text/html; charset=utf-8\r\n"
           "Content-Length: " +
           std::to_string(page.size()) +
           "\r\n"
           "Connection: close\r\n"
           "\r\n" +
           std::string(page);
}

// For a line that breaks off or runs too long: nothing the real redirect would send.
constexpr std::string_view kBrokenPage =
    "<h2>Login non riuscito</h2><p>Richiesta non valida. Torna al launcher e riprova.</p>";

bool is_web_address(std::string_view url) {
    std::string scheme(url.substr(0, url.find("://")));
    for (auto& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return url.find("://") != std::string_view::npos && (scheme == "https" || scheme == "http");
}

Outcome<std::string> random_bytes_as(std::size_t count,
                                     std::string (*encode)(std::span<const std::uint8_t>)) {
    std::vector<std::uint8_t> bytes(count);
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1)
        return Failure("could not make a random sign-in state");
    return encode(bytes);
}

std::string hex(std::span<const std::uint8_t> bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    for (const auto byte : bytes) {
        text += kHex[byte >> 4];
        text += kHex[byte & 15];
    }
    return text;
}

// RFC 4648's URL-safe alphabet without padding, as PKCE spells its values.
std::string base64url(std::span<const std::uint8_t> bytes) {
    auto text = base64_encode(bytes);
    while (!text.empty() && text.back() == '=') text.pop_back();
    for (auto& c : text) c = c == '+' ? '-' : c == '/' ? '_' : c;
    return text;
}

// The S256 challenge of a verifier (RFC 7636 4.2).
std::string challenge_of(const std::string& verifier) {
    std::uint8_t digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest);
    return base64url(digest);
}

// Whether a callback belongs to this sign-in: its state is the one sent, or, unless required, absent.
bool is_ours(std::string_view line, const std::string& state, bool require_state) {
    const auto echoed = state_from_request_line(line);
    if (!echoed) return !require_state;
    return echoed->size() == state.size() && CRYPTO_memcmp(echoed->data(), state.data(), state.size()) == 0;
}

// A request's failure without the address's query, which holds the state and the challenge.
std::string without_query(std::string text, std::string_view address) {
    for (auto at = text.find(address); at != std::string::npos; at = text.find(address, at + 1)) {
        const auto query = at + address.size();
        if (query >= text.size() || text[query] != '?') continue;
        const auto end = text.find(": ", query);
        text.erase(query, end == std::string::npos ? std::string::npos : end - query);
    }
    return text;
}

Outcome<std::string> fetch_login_url(const std::string& base_url, const std::string& state,
                                     const std::string& challenge) {
    const auto address = base_url + "/auth/url";
    const auto request =
        address + "?state=" + state + "&code_challenge=" + challenge + "&code_challenge_method=S256";
    auto answer = http_get_text(request);
    if (!answer) {
        return Failure(without_query(
            failure_text(answer.error(), "auth server not reachable: ", "invalid response: "), address));
    }
    auto json = parse_json(*answer);
    if (!json || !has_string(*json, "url")) return Failure("auth server did not return a login url");
    auto url = string_at(*json, "url");
    // The address goes to the system's URL handler, which would also run a program or open a file:
    // only a web address is a login address.
    if (!is_web_address(url)) return Failure("auth server did not return a login url");
    return url;
}

Outcome<SignedIn> exchange_code(const std::string& base_url, const std::string& code,
                                const std::string& verifier) {
    // A server that knows no PKCE takes the verifier as one more key it does not read.
    const auto body = to_compact_json(nlohmann::json{{"code", code}, {"code_verifier", verifier}});
    auto answer =
        http_post_text(base_url + "/auth/exchange", HttpHeader{"Content-Type", "application/json"}, body);
    if (!answer) return Failure(failure_text(answer.error(), "login refused: ", "invalid response: "));
    auto json = parse_json(*answer);
    if (!json) return Failure("invalid response: " + json.error());
    if (!has_string(*json, "token")) return Failure("the server did not return a token");
    return SignedIn{has_string(*json, "user") ? string_at(*json, "user") : "?", string_at(*json, "token")};
}

bool names_an_error(std::string_view line) {
    const auto target = split_white_space(line);
    if (target.size() < 2) return false;
    const auto query = target[1].substr(target[1].find('?') + 1);
    return query.starts_with("error=") || query.find("&error=") != std::string_view::npos;
}

}  // namespace

Outcome<SignedIn> run_sign_in(const std::string& base_url, const SignInOptions& options) {
    const auto state = random_bytes_as(16, hex);  // 128 bits: nothing a web page can guess
    if (!state) return Failure(state.error());
    const auto verifier = random_bytes_as(32, base64url);  // 43 characters, as RFC 7636 asks at least
    if (!verifier) return Failure(verifier.error());
    auto login_url = VORTELIN_TRY(fetch_login_url(base_url, *state, challenge_of(*verifier)));

    // Bound before the browser opens, so the redirect can never arrive before anyone listens.
    auto listener = CallbackListener::open(options.port);
    if (!listener) {
        return Failure("port " + std::to_string(options.port) + " is not available: " + listener.error());
    }

    if (options.open_browser) {
        options.open_browser(login_url);
    } else {
        platform::open_in_browser(login_url);
    }

    // Browsers open connections ahead and ask for icons, and any web page can send requests here:
    // the wait is for the redirect that carries this sign-in's state. Everything else gets its page.
    bool refused_foreign = false;
    CallbackWait wait;
    wait.overall = options.browser_timeout;
    wait.per_connection = options.read_timeout;
    wait.max_line = kMaxRequestLine;
    wait.is_awaited = [&](std::string_view line) {
        return is_callback_request(line) && is_ours(line, *state, options.require_state);
    };
    wait.answer_to = [&](std::string_view line) {
        if (!is_callback_request(line)) return std::string(kNotFoundAnswer);
        refused_foreign = true;
        return answer_page(kForeignPage, "400 Bad Request");
    };
    wait.answer_to_broken = answer_page(kBrokenPage, "400 Bad Request");
    if (options.control) wait.cancelled = [control = options.control] { return control->cancelled(); };

    auto request = listener->wait_for_request(wait);
    if (!request) {
        if (request.error().cancelled) return Failure(std::string(kCancelled));
        // Only forged answers came: that is what the player needs to hear, not a timeout.
        if (refused_foreign) return Failure(std::string(kForeignAnswer));
        return Failure(
            (request.error().connected ? "could not read the callback: " : "no answer from the browser: ") +
            request.error().reason);
    }
    if (!is_valid_utf8(request->line))
        return Failure("could not read the callback: " + std::string(kNotUtf8));

    const auto code = code_from_request_line(request->line);
    request->connection.write_all(answer_page(code.empty() ? kNoCode : kCodeFound));
    if (code.empty()) {
        return Failure(std::string(names_an_error(request->line) ? kCancelledInBrowser
                                                                 : "Discord did not return a code"));
    }

    // The connection and the listener stay open until here, so the browser keeps its page while
    // the code is exchanged; both close when this returns.
    return exchange_code(base_url, code, *verifier);
}

}  // namespace vortelin
