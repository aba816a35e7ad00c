#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "support/outcome.hpp"
#include "tasks/job_control.hpp"

namespace vortelin {

struct SignedIn {
    std::string user;
    std::string token;
};

inline constexpr std::uint16_t kCallbackPort = 41720;

// A browser's request line is far shorter; anything longer is not the redirect we wait for.
inline constexpr std::size_t kMaxRequestLine = 16 * 1024;

struct SignInOptions {
    std::uint16_t port = kCallbackPort;
    // How long the listener waits for the browser before giving up.
    std::chrono::milliseconds browser_timeout = std::chrono::minutes(5);
    // How long a connected browser may take to send its request line.
    std::chrono::milliseconds read_timeout = std::chrono::seconds(30);
    std::function<void(const std::string& url)> open_browser;  // defaults to the system browser
    // A callback whose state differs from the one this sign-in sent is always refused; with this set,
    // so is one without a state. Off only for a community server that cannot echo the state.
    bool require_state = true;
    // The player's Cancel ends the wait; none: only the time limit or the callback does.
    JobControl* control = nullptr;
};

// Why a sign-in ended when only callbacks of someone else's making reached the listener.
inline constexpr std::string_view kForeignAnswer = "the sign-in answer did not come from this sign-in";
// The browser's consent page was turned down (the callback brought "error=" with this sign-in's state).
inline constexpr std::string_view kCancelledInBrowser = "the sign-in was cancelled in the browser";

// The whole Discord sign-in through the community server and a one-shot loopback listener. A fresh
// random state and a PKCE challenge (S256) go with the request for the login address
// ("/auth/url?state=...&code_challenge=...&code_challenge_method=S256"); the server puts the state
// into the login address so that the browser's redirect brings it back, and the code is exchanged
// together with the challenge's verifier, so a code seen by someone else is of no use to them.
// Every request to the listener that is not the callback with this state gets an error page and the
// wait goes on; only that callback, the time limit or a cancel ends it. No failure text holds the
// state, the code or the verifier.
Outcome<SignedIn> run_sign_in(const std::string& base_url, const SignInOptions& options = {});

}  // namespace vortelin
