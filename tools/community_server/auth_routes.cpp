// The sign-in, standing in for Discord's OAuth: a login address with a fresh state, a consent
// page that redirects the browser to the launcher's listener with a one-time code, and the
// exchange of that code for a token. The launcher sends a state of its own with its request for
// the login address ("/auth/url?state=..."); the redirect brings exactly that back, as Discord
// brings back the state of its authorize address, so the launcher can tell its own sign-in's answer
// from a forged one. Without one (older launchers) the redirect carries the server's state, as before.
// A PKCE challenge (RFC 7636, S256 only) sent along is kept with the state and given to the code:
// the exchange must bring the verifier that answers it, so a code seen on its way is of no use.
#include <algorithm>
#include <nlohmann/json.hpp>
#include <string_view>

#include "consent_page.hpp"
#include "content.hpp"
#include "routes.hpp"
#include "support/json_text.hpp"

namespace vortelin::community {
namespace {

constexpr std::string_view kExpired =
    "This sign-in link has expired. Start the sign-in again from the launcher.";

// The launcher's state goes into a Location header: only URL-safe characters, and not too many.
bool is_launcher_state(std::string_view state) {
    if (state.empty() || state.size() > 128) return false;
    return std::all_of(state.begin(), state.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
               c == '_' || c == '.' || c == '~';
    });
}

// An S256 challenge: 32 bytes in base64url without padding.
bool is_s256_challenge(std::string_view challenge) {
    return challenge.size() == 43 && std::all_of(challenge.begin(), challenge.end(), [](char c) {
               return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '_';
           });
}

void answer_page(httplib::Response& response, int status, const std::string& page) {
    response.status = status;
    response.set_content(page, "text/html; charset=utf-8");
}

// The consent itself, from the page's forms (POST) or a plain client (GET with user= or deny=).
void consent(ServerContext& context, const httplib::Request& request, httplib::Response& response) {
    const auto state = request.get_param_value("state");
    if (!context.sessions.state_is_valid(state)) {
        return answer_page(response, 400, consent_error_page(kExpired));
    }
    const auto callback = std::string(kLauncherCallback);
    // The state the browser brings back to the launcher: the launcher's own, else ours.
    const auto echoed = [&state](const std::string& launcher_state) {
        return launcher_state.empty() ? state : launcher_state;
    };
    if (request.has_param("deny")) {
        const auto login = context.sessions.take_state(state).value_or(SessionStore::LoginRequest{});
        return response.set_redirect(callback + "?error=access_denied&state=" + echoed(login.launcher_state),
                                     302);
    }
    auto users = load_users(context.content);
    if (!users) return answer_content_error(response, context, users.error());
    const auto* user = find_user(*users, request.get_param_value("user"));
    if (!user) return answer_page(response, 400, consent_error_page("There is no such user."));
    const auto login = context.sessions.take_state(state);
    if (!login) {
        return answer_page(response, 400, consent_error_page("This sign-in link was already used."));
    }
    auto code = context.sessions.issue_code(user->id, login->challenge);
    if (!code) return answer_error(response, 500, code.error());
    // Both states are URL-safe (ours is hex, the launcher's was checked), so they need no escaping.
    response.set_redirect(callback + "?code=" + *code + "&state=" + echoed(login->launcher_state), 302);
}

}  // namespace

void add_auth_routes(httplib::Server& server, ServerContext& context) {
    server.Get("/auth/url", [&context](const httplib::Request& request, httplib::Response& response) {
        const auto launcher_state = request.get_param_value("state");
        if (request.has_param("state") && !is_launcher_state(launcher_state)) {
            return answer_error(response, 400, "the state must be 1 to 128 URL-safe characters");
        }
        const auto challenge = request.get_param_value("code_challenge");
        if (request.has_param("code_challenge") || request.has_param("code_challenge_method")) {
            if (request.get_param_value("code_challenge_method") != "S256") {
                return answer_error(response, 400, "the code_challenge_method must be S256");
            }
            if (!is_s256_challenge(challenge)) {
                return answer_error(response, 400, "the code_challenge must be 43 base64url characters");
            }
        }
        auto state = context.sessions.issue_state({launcher_state, challenge});
        if (!state) return answer_error(response, 500, state.error());
        answer_json(response, 200, {{"url", context.public_url + "/auth/consent?state=" + *state}});
    });

    server.Get("/auth/consent", [&context](const httplib::Request& request, httplib::Response& response) {
        if (request.has_param("user") || request.has_param("deny")) {
            return consent(context, request, response);
        }
        const auto state = request.get_param_value("state");
        if (!context.sessions.state_is_valid(state)) {
            return answer_page(response, 400, consent_error_page(kExpired));
        }
        auto users = load_users(context.content);
        if (!users) return answer_content_error(response, context, users.error());
        answer_page(response, 200, consent_page(*users, state));
    });

    server.Post("/auth/consent", [&context](const httplib::Request& request, httplib::Response& response) {
        consent(context, request, response);
    });

    server.Post("/auth/exchange", [&context](const httplib::Request& request, httplib::Response& response) {
        auto body = parse_json(request.body);
        if (!body || !has_string(*body, "code")) {
            return answer_error(response, 400, "expected a JSON object with a \"code\" text");
        }
        auto user_id =
            context.sessions.take_code(string_at(*body, "code"), string_at(*body, "code_verifier"));
        if (!user_id) {
            return answer_error(response, 401,
                                user_id.error() == SessionStore::CodeRefusal::VerifierMismatch
                                    ? "the code_verifier does not match the sign-in's code_challenge"
                                    : "unknown or used code");
        }
        auto users = load_users(context.content);
        if (!users) return answer_content_error(response, context, users.error());
        const auto* user = find_user(*users, *user_id);
        if (!user) return answer_error(response, 401, "the user is gone");
        auto token = context.sessions.issue_token({user->id, user->name, user->roles});
        if (!token) return answer_error(response, 500, token.error());
        answer_json(response, 200, {{"token", *token}, {"user", user->name}});
    });
}

}  // namespace vortelin::community
