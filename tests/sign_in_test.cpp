#include "server/sign_in.hpp"

#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>
#include <thread>

#include "platform/sockets.hpp"
#include "support/base64.hpp"
#include "support/files.hpp"
#include "support/free_port.hpp"
#include "support/loopback_server.hpp"

namespace vortelin {
namespace {

using testing::free_port;
using testing::LoopbackServer;
using namespace std::chrono_literals;

// The two answers, byte for byte.
constexpr std::string_view kCodeFoundAnswer =
    "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: 57\r\nConnection: "
    "close\r\n\r\n"
    "<h2>Login completato</h2><p>Puoi tornare al launcher.</p>";
constexpr std::string_view kNoCodeAnswer =
    "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: 62\r\nConnection: "
    "close\r\n\r\n"
    "<h2>Login non riuscito</h2><p>Torna al launcher e riprova.</p>";

constexpr std::string_view kNotFoundAnswer =
    "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 9\r\nConnection: "
    "close\r\n\r\nNot Found";

constexpr std::string_view kForeignAnswerPage =
    "HTTP/1.1 400 Bad Request\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: 94\r\nConnection: "
    "close\r\n\r\n"
    "<h2>Login non riuscito</h2><p>Questa risposta non viene dall'accesso avviato dal launcher.</p>";

constexpr std::string_view kBrokenAnswer =
    "HTTP/1.1 400 Bad Request\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: 84\r\nConnection: "
    "close\r\n\r\n"
    "<h2>Login non riuscito</h2><p>Richiesta non valida. Torna al launcher e riprova.</p>";

// The login address the community server hands out; it carries the launcher's state on to Discord.
constexpr std::string_view kLoginUrl = "https://discord.example/oauth2/authorize?client_id=1";

// The state in a login address made by AuthServer.
std::string state_in(std::string_view url) {
    const auto at = url.find("&state=");
    return at == std::string_view::npos ? std::string() : std::string(url.substr(at + 7));
}

// "{state}" in a request stands for the state this sign-in sent.
std::string with_state(std::string request, const std::string& state) {
    for (auto at = request.find("{state}"); at != std::string::npos;
         at = request.find("{state}", at + state.size()))
        request.replace(at, 7, state);
    return request;
}

struct Answer {
    std::string body;
    int status = 200;
};

// The community server's two sign-in endpoints. By default the login address carries the state the
// launcher sent, as a server that passes it on to Discord does.
struct AuthServer {
    explicit AuthServer(std::optional<Answer> login = std::nullopt,
                        Answer exchange = {R"({"token":"tok","user":"ann"})"}) {
        server.server().Get(
            "/auth/url", [login](const httplib::Request& request, httplib::Response& response) {
                if (login) {
                    response.status = login->status;
                    return response.set_content(login->body, "application/json");
                }
                response.set_content(R"({"url":")" + std::string(kLoginUrl) +
                                         "&state=" + request.get_param_value("state") + R"("})",
                                     "application/json");
            });
        server.server().Post("/auth/exchange",
                             [exchange](const httplib::Request&, httplib::Response& response) {
                                 response.status = exchange.status;
                                 response.set_content(exchange.body, "application/json");
                             });
        server.start();
    }
    std::string url() const { return server.base_url(); }
    std::vector<LoopbackServer::Request> exchanges() const {
        auto requests = server.requests();
        std::erase_if(requests, [](const auto& request) { return request.target != "/auth/exchange"; });
        return requests;
    }
    LoopbackServer server;
};

using platform::SocketHandle;

SocketHandle connect_to(std::uint16_t port) {
    platform::start_sockets();
    const auto handle = platform::open_tcp_socket();
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(handle, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ADD_FAILURE() << "the browser could not connect to port " << port;
        platform::close_socket(handle);
        return platform::kNoSocket;
    }
    return handle;
}

std::string read_to_end(SocketHandle handle) {
    std::string received;
    char buffer[4096];
    for (;;) {
        const auto got = platform::receive_some(handle, buffer, sizeof buffer);
        if (got <= 0) break;
        received.append(buffer, static_cast<std::size_t>(got));
    }
    return received;
}

// Sends the request, ends the sending side and keeps every byte that comes back until the
// launcher closes the connection.
std::string send_and_read(SocketHandle handle, std::string_view request) {
    while (!request.empty()) {
        const auto sent = platform::send_some(handle, request.data(), request.size());
        if (sent <= 0) break;
        request.remove_prefix(static_cast<std::size_t>(sent));
    }
    platform::shutdown_sending(handle);
    return read_to_end(handle);
}

#ifdef _WIN32
constexpr int kAddressInUse = WSAEADDRINUSE;
#else
constexpr int kAddressInUse = EADDRINUSE;
#endif

// Stands in for the user's browser: once the sign-in opens the login address, it connects to the
// callback port from a thread of its own, sends its request and keeps every byte that comes back
// until the launcher closes the connection.
class Browser {
  public:
    // request: the bytes to send, after which the browser ends its sending side; none: it connects,
    // sends nothing and waits.
    explicit Browser(std::optional<std::string> request = std::nullopt, bool connects = true)
        : request_(std::move(request)), connects_(connects) {}
    ~Browser() {
        if (thread_.joinable()) thread_.join();
    }

    // Connections before the request, one after the other: a request whose answer is read to the
    // end, or none for a connection opened ahead that sends nothing and stays open meanwhile.
    Browser& first(std::vector<std::optional<std::string>> earlier) {
        for (auto& request : earlier) earlier_.push_back({std::move(request), true});
        return *this;
    }
    // A connection before the request that sends these bytes, never ends its request and reads
    // whatever comes back until the launcher closes it.
    Browser& first_unfinished(std::string bytes) {
        earlier_.push_back({std::move(bytes), false});
        return *this;
    }

    SignInOptions options(std::uint16_t port) {
        SignInOptions options;
        options.port = port;
        options.open_browser = [this, port](const std::string& url) {
            opened_url = url;
            const auto state = state_in(url);
            if (request_) request_ = with_state(*request_, state);
            for (auto& earlier : earlier_) {
                if (earlier.request) earlier.request = with_state(*earlier.request, state);
            }
            if (connects_) thread_ = std::thread([this, port] { visit(port); });
        };
        return options;
    }

    // Everything the browser received on its request; waits until the launcher has closed the
    // connection.
    std::string received() {
        if (thread_.joinable()) thread_.join();
        return received_;
    }
    // What each earlier request received, in order.
    std::vector<std::string> received_first() {
        if (thread_.joinable()) thread_.join();
        return received_first_;
    }

    std::optional<std::string> opened_url;

  private:
    void visit(std::uint16_t port) {
        std::vector<SocketHandle> held;
        for (const auto& [request, ends] : earlier_) {
            const auto handle = connect_to(port);
            if (handle == platform::kNoSocket) return;
            if (!request) {
                held.push_back(handle);
                continue;
            }
            if (ends) {
                received_first_.push_back(send_and_read(handle, *request));
            } else {
                platform::send_some(handle, request->data(), request->size());
                received_first_.push_back(read_to_end(handle));
            }
            platform::close_socket(handle);
        }
        const auto handle = connect_to(port);
        if (handle != platform::kNoSocket) {
            received_ = request_ ? send_and_read(handle, *request_) : read_to_end(handle);
            platform::close_socket(handle);
        }
        for (const auto open : held) platform::close_socket(open);
    }

    std::optional<std::string> request_;
    bool connects_;
    struct Earlier {
        std::optional<std::string> request;
        bool ends = true;
    };
    std::vector<Earlier> earlier_;
    std::thread thread_;
    std::string received_;
    std::vector<std::string> received_first_;
};

// A listener of our own on the port, as another program would hold it.
class PortHolder {
  public:
    explicit PortHolder(std::uint16_t port) {
        platform::start_sockets();
        handle_ = platform::open_tcp_socket();
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool held = bind(handle_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                          listen(handle_, 1) == 0;
        EXPECT_TRUE(held) << "could not hold port " << port;
    }
    ~PortHolder() { platform::close_socket(handle_); }

  private:
    platform::SocketHandle handle_ = platform::kNoSocket;
};

// The code an exchange carried.
std::string exchanged_code(const LoopbackServer::Request& exchange) {
    const auto body = nlohmann::json::parse(exchange.body, nullptr, false);
    return body.is_object() && body.contains("code") && body["code"].is_string()
               ? body["code"].get<std::string>()
               : "<" + exchange.body + ">";
}

// What a sign-in must never show the player: its state, verifier, challenge or code.
void expect_no_secrets(const std::string& text, const AuthServer& auth) {
    for (const auto& request : auth.server.requests()) {
        if (!request.target.starts_with("/auth/url")) continue;
        for (const auto* key : {"state", "code_challenge"}) {
            const auto at = request.target.find(std::string(key) + "=");
            if (at == std::string::npos) continue;
            auto value = request.target.substr(at + std::strlen(key) + 1);
            value = value.substr(0, value.find('&'));
            if (!value.empty()) {
                EXPECT_EQ(text.find(value), std::string::npos) << key << " in: " << text;
            }
        }
    }
    for (const auto& exchange : auth.exchanges()) {
        const auto body = nlohmann::json::parse(exchange.body, nullptr, false);
        for (const auto* key : {"code", "code_verifier"}) {
            if (!body.is_object() || !body.contains(key)) continue;
            const auto value = body[key].get<std::string>();
            if (value.size() > 3) {
                EXPECT_EQ(text.find(value), std::string::npos) << key << " in: " << text;
            }
        }
    }
    EXPECT_EQ(text.find("state="), std::string::npos) << text;
}

TEST(SignIn, TheCallbackPortIsFixedAndTheStateRequired) {
    EXPECT_EQ(kCallbackPort, 41720);
    const SignInOptions defaults;
    EXPECT_EQ(defaults.port, kCallbackPort);
    EXPECT_EQ(defaults.browser_timeout, 5min);
    EXPECT_TRUE(defaults.require_state);
}

TEST(SignIn, SignsInThroughARealBrowserRequest) {
    AuthServer auth;
    const auto port = free_port();
    std::optional<httplib::Result> page;
    std::thread browser;
    SignInOptions options;
    options.port = port;
    options.open_browser = [&](const std::string& url) {
        EXPECT_TRUE(url.starts_with(std::string(kLoginUrl) + "&state=")) << url;
        browser = std::thread([&, state = state_in(url)] {
            page = httplib::Client("127.0.0.1", port).Get("/callback?code=abc&state=" + state);
        });
    };

    auto result = run_sign_in(auth.url(), options);
    browser.join();

    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->user, "ann");
    EXPECT_EQ(result->token, "tok");
    ASSERT_TRUE(page && *page) << "the browser got no page";
    EXPECT_EQ((*page)->status, 200);
    EXPECT_EQ((*page)->get_header_value("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ((*page)->body, "<h2>Login completato</h2><p>Puoi tornare al launcher.</p>");

    const auto requests = auth.server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_TRUE(requests[0].target.starts_with("/auth/url?state=")) << requests[0].target;
    EXPECT_EQ(requests[1].method, "POST");
    EXPECT_EQ(requests[1].target, "/auth/exchange");
    EXPECT_EQ(exchanged_code(requests[1]), "abc");
    EXPECT_EQ(requests[1].headers.count("Content-Type"), 1u);
    EXPECT_EQ(requests[1].headers.find("Content-Type")->second, "application/json");
}

// RFC 7636: a fresh verifier each time, its S256 challenge with the request for the login address,
// the verifier itself with the exchange.
TEST(SignIn, ProvesTheCodeWithAPkceVerifier) {
    std::vector<std::string> verifiers;
    for (int i = 0; i < 2; ++i) {
        AuthServer auth;
        Browser browser("GET /callback?code=abc&state={state} HTTP/1.1\r\n\r\n");
        ASSERT_TRUE(run_sign_in(auth.url(), browser.options(free_port())));
        const auto asked = auth.server.requests().at(0).target;
        const auto query = asked.substr(asked.find('?') + 1);
        const auto state = state_in(*browser.opened_url);
        const auto challenge_at = query.find("&code_challenge=");
        ASSERT_NE(challenge_at, std::string::npos) << asked;
        const auto challenge =
            query.substr(challenge_at + 16, query.find('&', challenge_at + 1) - challenge_at - 16);
        EXPECT_EQ(query, "state=" + state + "&code_challenge=" + challenge + "&code_challenge_method=S256");

        const auto exchanges = auth.exchanges();
        ASSERT_EQ(exchanges.size(), 1u);
        const auto body = nlohmann::json::parse(exchanges[0].body);
        EXPECT_EQ(body.size(), 2u);
        const auto verifier = body.at("code_verifier").get<std::string>();
        EXPECT_EQ(verifier.size(), 43u);
        EXPECT_EQ(
            verifier.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~"),
            std::string::npos)
            << verifier;
        std::uint8_t digest[SHA256_DIGEST_LENGTH];
        SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest);
        auto expected = base64_encode(digest);
        expected.pop_back();  // "=": 32 bytes take one
        std::replace(expected.begin(), expected.end(), '+', '-');
        std::replace(expected.begin(), expected.end(), '/', '_');
        EXPECT_EQ(challenge, expected);
        verifiers.push_back(verifier);
    }
    EXPECT_NE(verifiers[0], verifiers[1]);
}

TEST(SignIn, TakesTheCodeFromTheRequestLine) {
    struct Case {
        std::string request;
        std::string exchanged;  // the exchanged code; empty when no exchange may happen
        std::string failure;    // empty when the sign-in succeeds
        std::string_view answer;
    };
    const std::string no_code = "Discord did not return a code";
    const Case cases[] = {
        {"GET /callback?code=abc&state={state} HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "abc", "",
         kCodeFoundAnswer},
        {"GET /callback?state={state}&code=q1 HTTP/1.1\r\n", "q1", "", kCodeFoundAnswer},
        {"GET /callback?code=a%2Fb&state={state} HTTP/1.1\r\n", "a%2Fb", "", kCodeFoundAnswer},
        {"GET /cb?xcode=1&code=2&state={state} HTTP/1.1\r\n", "1", "", kCodeFoundAnswer},
        {"GET /cb?code=a\"b&state={state} HTTP/1.1\r\n", "a\"b", "", kCodeFoundAnswer},
        {"POST\t/cb?code=tab&state={state} \r\n", "tab", "", kCodeFoundAnswer},
        {"GET\xe3\x80\x80/cb?code=wide&state={state} HTTP/1.1\r\n", "wide", "", kCodeFoundAnswer},
        {"GET /cb?code=noend&state={state}", "noend", "", kCodeFoundAnswer},
        {"GET /cb?code=ok&state={state} HTTP/1.1\r\nX: \xff\r\n\r\n", "ok", "", kCodeFoundAnswer},
        // The player turned the consent down: only with this sign-in's state does that end it.
        {"GET /callback?error=access_denied&state={state} HTTP/1.1\r\n", "", std::string(kCancelledInBrowser),
         kNoCodeAnswer},
        {"GET /callback?state={state}&error=access_denied HTTP/1.1\r\n", "", std::string(kCancelledInBrowser),
         kNoCodeAnswer},
        {"GET /callback?code=&state={state} HTTP/1.1\r\n", "", no_code, kNoCodeAnswer},
        {"GET /cb?code=\xff&state={state} HTTP/1.1\r\n", "",
         "could not read the callback: stream did not contain valid UTF-8", ""},
    };
    for (const auto& [request, exchanged, failure, answer] : cases) {
        SCOPED_TRACE(request);
        AuthServer auth;
        Browser browser(request);
        auto result = run_sign_in(auth.url(), browser.options(free_port()));
        if (failure.empty()) {
            EXPECT_TRUE(result) << result.error();
        } else {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error(), failure);
        }
        EXPECT_EQ(browser.received(), answer);
        const auto exchanges = auth.exchanges();
        if (exchanged.empty()) {
            EXPECT_TRUE(exchanges.empty());
        } else {
            ASSERT_EQ(exchanges.size(), 1u);
            EXPECT_EQ(exchanged_code(exchanges[0]), exchanged);
        }
    }
}

TEST(SignIn, ReadsTheExchangeAnswer) {
    struct Case {
        Answer exchange;
        std::optional<SignedIn> signed_in;
        std::string failure;  // "{url}" stands for the server's base URL
    };
    const Case cases[] = {
        {{R"({"token":"tok","user":"ann","extra":1})"}, SignedIn{"ann", "tok"}, ""},
        {{R"({"token":"tok"})"}, SignedIn{"?", "tok"}, ""},
        {{R"({"token":"tok","user":5})"}, SignedIn{"?", "tok"}, ""},
        {{R"({"token":"","user":""})"}, SignedIn{"", ""}, ""},
        {{R"({"error":"no role"})", 403},
         std::nullopt,
         "login refused: {url}/auth/exchange: status code 403"},
        {{"<html>"}, std::nullopt, "invalid response: expected value at line 1 column 1"},
        {{"\"tok\xff\""}, std::nullopt, "invalid response: stream did not contain valid UTF-8"},
        {{R"({"user":"ann"})"}, std::nullopt, "the server did not return a token"},
        {{R"({"token":7,"user":"ann"})"}, std::nullopt, "the server did not return a token"},
        {{R"(["tok"])"}, std::nullopt, "the server did not return a token"},
    };
    for (const auto& [exchange, signed_in, failure] : cases) {
        SCOPED_TRACE(exchange.body);
        AuthServer auth(std::nullopt, exchange);
        Browser browser("GET /callback?code=c0de5678&state={state} HTTP/1.1\r\n\r\n");
        auto result = run_sign_in(auth.url(), browser.options(free_port()));
        // The browser hears of success before the exchange, whatever the exchange then says.
        EXPECT_EQ(browser.received(), kCodeFoundAnswer);
        if (signed_in) {
            ASSERT_TRUE(result) << result.error();
            EXPECT_EQ(result->user, signed_in->user);
            EXPECT_EQ(result->token, signed_in->token);
        } else {
            ASSERT_FALSE(result);
            auto expected = failure;
            if (auto at = expected.find("{url}"); at != std::string::npos)
                expected.replace(at, 5, auth.url());
            EXPECT_EQ(result.error(), expected);
            expect_no_secrets(result.error(), auth);
        }
    }
}

TEST(SignIn, WithoutALoginUrlNothingIsBoundOrOpened) {
    struct Case {
        Answer login;
        std::string failure;
    };
    const Case cases[] = {
        // The request's query (state and challenge) stays out of the text.
        {{"{}", 500}, "auth server not reachable: {url}/auth/url: status code 500"},
        {{"{\"url\":\"\xff\"}"}, "invalid response: stream did not contain valid UTF-8"},
        {{"login here"}, "auth server did not return a login url"},
        {{R"({"url":5})"}, "auth server did not return a login url"},
        {{R"({"link":"https://login.example/"})"}, "auth server did not return a login url"},
        {{R"(["https://login.example/"])"}, "auth server did not return a login url"},
        // Handed to the system's URL handler, these would run or open something on this machine.
        {{R"({"url":"file:///C:/Windows/System32/calc.exe"})"}, "auth server did not return a login url"},
        {{R"({"url":"C:\\Windows\\System32\\calc.exe"})"}, "auth server did not return a login url"},
        {{R"({"url":"--help"})"}, "auth server did not return a login url"},
    };
    for (const auto& [login, failure] : cases) {
        SCOPED_TRACE(login.body);
        AuthServer auth(login);
        const auto port = free_port();
        // Held by someone else the whole time: binding it first would have failed with the port text.
        PortHolder holder(port);
        Browser browser("GET /callback?code=x HTTP/1.1\r\n");
        auto result = run_sign_in(auth.url(), browser.options(port));
        ASSERT_FALSE(result);
        auto expected = failure;
        if (auto at = expected.find("{url}"); at != std::string::npos) expected.replace(at, 5, auth.url());
        EXPECT_EQ(result.error(), expected);
        expect_no_secrets(result.error(), auth);
        EXPECT_FALSE(browser.opened_url);
    }

    const auto down = "http://127.0.0.1:" + std::to_string(free_port());
    Browser browser;
    auto result = run_sign_in(down, browser.options(free_port()));
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().starts_with("auth server not reachable: " + down + "/auth/url: "))
        << result.error();
    EXPECT_EQ(result.error().find('?'), std::string::npos) << result.error();
    EXPECT_FALSE(browser.opened_url);
}

TEST(SignIn, ATakenPortFailsBeforeTheBrowserOpens) {
    AuthServer auth;
    const auto port = free_port();
    PortHolder holder(port);
    Browser browser("GET /callback?code=x HTTP/1.1\r\n");
    auto result = run_sign_in(auth.url(), browser.options(port));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "port " + std::to_string(port) + " is not available: " +
                                  describe_os_error(std::error_code(kAddressInUse, std::system_category())));
    EXPECT_FALSE(browser.opened_url);
    EXPECT_TRUE(auth.exchanges().empty());
}

TEST(SignIn, ASilentBrowserEndsTheWait) {
    {
        AuthServer auth;
        Browser absent(std::nullopt, /*connects=*/false);
        auto options = absent.options(free_port());
        options.browser_timeout = 200ms;
        auto result = run_sign_in(auth.url(), options);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), "no answer from the browser: the browser did not connect within 200 ms");
        ASSERT_TRUE(absent.opened_url);
        EXPECT_TRUE(absent.opened_url->starts_with(kLoginUrl));
    }
    {
        AuthServer auth;
        Browser mute;  // connects and then says nothing
        auto options = mute.options(free_port());
        options.read_timeout = 200ms;
        options.browser_timeout = 2s;  // the silent connection alone does not end the wait
        auto result = run_sign_in(auth.url(), options);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(),
                  "could not read the callback: the browser sent no request line within 200 ms");
        EXPECT_EQ(mute.received(), "");
    }
}

// The player's Cancel ends the wait within a moment, long before its time is up.
TEST(SignIn, ACancelEndsTheWait) {
    AuthServer auth;
    Browser absent(std::nullopt, /*connects=*/false);
    JobControl control;
    auto options = absent.options(free_port());
    options.control = &control;
    const auto opened = options.open_browser;
    std::thread canceller;
    options.open_browser = [&](const std::string& url) {
        opened(url);
        canceller = std::thread([&] { control.cancel(); });
    };
    const auto started = std::chrono::steady_clock::now();
    auto result = run_sign_in(auth.url(), options);
    canceller.join();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), kCancelled);
    EXPECT_LT(std::chrono::steady_clock::now() - started, options.browser_timeout / 2);
    EXPECT_TRUE(auth.exchanges().empty());
}

TEST(SignIn, OtherRequestsAreAnsweredAndTheWaitGoesOn) {
    using Earlier = std::vector<std::optional<std::string>>;
    const std::string redirect = "GET /callback?code=abc&state={state} HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    const std::string not_found(kNotFoundAnswer);
    struct Case {
        std::string label;
        Earlier earlier;
        std::vector<std::string> answers;  // to the earlier requests
    };
    const Case cases[] = {
        {"icon", {"GET /favicon.ico HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"}, {not_found}},
        {"two icons",
         {"GET /favicon.ico HTTP/1.1\r\n", "GET /apple-touch-icon.png HTTP/1.1\r\n"},
         {not_found, not_found}},
        {"root", {"GET / HTTP/1.1\r\n\r\n"}, {not_found}},
        {"no target", {"GET\r\n"}, {not_found}},
        {"not UTF-8", {"GET /icon\xff HTTP/1.1\r\n"}, {not_found}},
        {"another path with the state", {"GET /other?state={state} HTTP/1.1\r\n"}, {not_found}},
        {"closed unused", {""}, {""}},
        {"overlong", {"GET /" + std::string(20'000, 'a') + " HTTP/1.1\r\n"}, {std::string(kBrokenAnswer)}},
        {"opened ahead, silent", {std::nullopt}, {}},
    };
    for (const auto& [label, earlier, answers] : cases) {
        SCOPED_TRACE(label);
        AuthServer auth;
        Browser browser(redirect);
        browser.first(earlier);
        auto result = run_sign_in(auth.url(), browser.options(free_port()));
        ASSERT_TRUE(result) << result.error();
        EXPECT_EQ(result->token, "tok");
        EXPECT_EQ(browser.received(), kCodeFoundAnswer);
        EXPECT_EQ(browser.received_first(), answers);
        const auto exchanges = auth.exchanges();
        ASSERT_EQ(exchanges.size(), 1u);
        EXPECT_EQ(exchanged_code(exchanges[0]), "abc");
    }
}

TEST(SignIn, AConnectionThatSendsNothingDoesNotHoldUpTheRedirect) {
    AuthServer auth;
    Browser browser("GET /callback?code=abc&state={state} HTTP/1.1\r\n\r\n");
    browser.first({std::nullopt, std::nullopt});  // speculative connections, open the whole time
    auto options = browser.options(free_port());
    // Were the connections read one after the other, the silent one would use up the whole wait.
    options.read_timeout = 60s;
    options.browser_timeout = 60s;
    auto result = run_sign_in(auth.url(), options);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->user, "ann");
    EXPECT_EQ(browser.received(), kCodeFoundAnswer);
}

// A line of exactly the cap is read; one byte more gets the error page and the wait goes on.
TEST(SignIn, CapsTheRequestLine) {
    const auto line_of = [](std::size_t length) {
        const std::string start = "GET /cb?code=k&state={state}&pad=";
        const std::string end = " HTTP/1.1\r\n";
        // {state} becomes 32 characters.
        return start + std::string(length - (start.size() - 7 + 32) - end.size(), 'p') + end;
    };
    {
        AuthServer auth;
        Browser browser(line_of(kMaxRequestLine));
        auto result = run_sign_in(auth.url(), browser.options(free_port()));
        EXPECT_TRUE(result) << result.error();
        EXPECT_EQ(browser.received(), kCodeFoundAnswer);
    }
    for (const auto& overlong :
         {line_of(kMaxRequestLine + 1),
          "GET /cb?code=k&state={state}" + std::string(100'000, 'p')}) {  // no line end
        SCOPED_TRACE(overlong.size());
        AuthServer auth;
        Browser browser("GET /callback?code=real&state={state} HTTP/1.1\r\n\r\n");
        browser.first({overlong});
        auto result = run_sign_in(auth.url(), browser.options(free_port()));
        ASSERT_TRUE(result) << result.error();
        EXPECT_EQ(browser.received_first(), std::vector<std::string>{std::string(kBrokenAnswer)});
        ASSERT_EQ(auth.exchanges().size(), 1u);
        EXPECT_EQ(exchanged_code(auth.exchanges()[0]), "real");
    }
}

TEST(SignIn, SendsAFreshRandomStateEachTime) {
    std::vector<std::string> states;
    for (int i = 0; i < 2; ++i) {
        AuthServer auth;
        Browser browser("GET /callback?code=abc&state={state} HTTP/1.1\r\n\r\n");
        ASSERT_TRUE(run_sign_in(auth.url(), browser.options(free_port())));
        ASSERT_TRUE(browser.opened_url);
        states.push_back(state_in(*browser.opened_url));
        EXPECT_TRUE(auth.server.requests()[0].target.starts_with("/auth/url?state=" + states.back() + "&"));
    }
    for (const auto& state : states) {
        EXPECT_EQ(state.size(), 32u);  // 128 bits
        EXPECT_EQ(state.find_first_not_of("0123456789abcdef"), std::string::npos) << state;
    }
    EXPECT_NE(states[0], states[1]);
}

// A web page the player has open can send the browser to the listener with a code of its own
// choosing, or just try to end the sign-in. Whatever does not carry this sign-in's state, breaks
// off or runs too long gets its error page, and the real redirect afterwards still signs in.
TEST(SignIn, AForgedCallbackIsRefusedAndTheRealOneStillSignsIn) {
    const std::string real = "GET /callback?code=real&state={state} HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    const std::string foreign(kForeignAnswerPage);
    const std::string broken(kBrokenAnswer);
    const std::string not_found(kNotFoundAnswer);
    struct Case {
        std::string forged;
        std::string answer;
        bool ends = true;  // false: the line never ends (the listener stops waiting for it)
    };
    const Case cases[] = {
        {"GET /callback?code=evil HTTP/1.1\r\n\r\n", foreign},
        {"GET /callback HTTP/1.1\r\n\r\n", foreign},
        {"GET /callback?code=evil&state=0123456789abcdef0123456789abcdef HTTP/1.1\r\n\r\n", foreign},
        {"GET /callback?code=evil&state= HTTP/1.1\r\n\r\n", foreign},
        {"GET /callback?code=evil&state HTTP/1.1\r\n\r\n", foreign},
        {"GET /callback?code=evil&state={state}x HTTP/1.1\r\n\r\n", foreign},
        {"GET /callback?state=no&code=evil&state={state} HTTP/1.1\r\n\r\n", foreign},  // the first one counts
        {"GET /callback?code=evil&xstate={state} HTTP/1.1\r\n\r\n", foreign},
        {"GET /callback?code=evil&state=\xff HTTP/1.1\r\n\r\n",
         foreign},  // not even UTF-8: still just refused
        {"GET /callback?error=access_denied HTTP/1.1\r\n\r\n", foreign},
        {"GET /callback?error=access_denied&state=other HTTP/1.1\r\n\r\n", foreign},
        {"GET /?code=evil HTTP/1.1\r\n\r\n", foreign},
        {"GET /favicon.ico HTTP/1.1\r\n\r\n", not_found},
        {"GET /login?state={state} HTTP/1.1\r\n\r\n", not_found},
        {"GET /callback?code=evil&state={state}" + std::string(kMaxRequestLine, 'p') + " HTTP/1.1\r\n",
         broken},
        {"GET /callback?code=evil&state={state}", broken, false},
        {"GET /callback?code=ev", broken, false},
    };
    for (const auto& [forged, answer, ends] : cases) {
        SCOPED_TRACE(forged.substr(0, 80));
        AuthServer auth;
        Browser browser(real);
        if (ends) {
            browser.first({forged});
        } else {
            browser.first_unfinished(forged);
        }
        auto options = browser.options(free_port());
        // How long an unfinished line is waited for; every connection has as long, the real one too.
        options.read_timeout = 1500ms;
        auto result = run_sign_in(auth.url(), options);
        ASSERT_TRUE(result) << result.error();
        EXPECT_EQ(browser.received_first(), std::vector<std::string>{answer});
        EXPECT_EQ(browser.received(), kCodeFoundAnswer);
        const auto exchanges = auth.exchanges();
        ASSERT_EQ(exchanges.size(), 1u);
        EXPECT_EQ(exchanged_code(exchanges[0]), "real");
    }
}

// For a community server that cannot echo the state, the build can turn the requirement off.
TEST(SignIn, ACallbackWithoutAStateCountsOnlyWhenTheBuildAllowsIt) {
    for (const bool require_state : {false, true}) {
        SCOPED_TRACE(require_state);
        AuthServer auth;
        Browser browser("GET /callback?code=abc HTTP/1.1\r\n\r\n");
        auto options = browser.options(free_port());
        options.require_state = require_state;
        options.browser_timeout = require_state ? 2s : 60s;
        auto result = run_sign_in(auth.url(), options);
        if (!require_state) {
            ASSERT_TRUE(result) << result.error();
            EXPECT_EQ(browser.received(), kCodeFoundAnswer);
        } else {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error(), kForeignAnswer);
            EXPECT_EQ(browser.received(), kForeignAnswerPage);
            EXPECT_TRUE(auth.exchanges().empty());
        }
    }
}

// Only forged answers until the wait runs out: the player hears why, not just that time ran out.
// The forgery is a real HTTP request, as a web page would make it.
TEST(SignIn, OnlyForgedAnswersEndWithTheirOwnText) {
    AuthServer auth;
    const auto port = free_port();
    std::optional<httplib::Result> page;
    std::thread forger;
    SignInOptions options;
    options.port = port;
    options.browser_timeout = 2s;
    options.open_browser = [&](const std::string&) {
        forger = std::thread(
            [&] { page = httplib::Client("127.0.0.1", port).Get("/callback?code=evil&state=guessed"); });
    };
    auto result = run_sign_in(auth.url(), options);
    forger.join();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), kForeignAnswer);
    ASSERT_TRUE(page && *page);
    EXPECT_EQ((*page)->status, 400);
    EXPECT_TRUE(auth.exchanges().empty());
}

}  // namespace
}  // namespace vortelin
