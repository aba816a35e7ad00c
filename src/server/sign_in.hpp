#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "support/outcome.hpp"

namespace vortelin {

struct SignedIn {
    std::string user;
    std::string token;
};

inline constexpr std::uint16_t kCallbackPort = 41720;

struct SignInOptions {
    std::uint16_t port = kCallbackPort;
    // How long the listener waits for the browser before giving up.
    std::chrono::milliseconds browser_timeout = std::chrono::minutes(5);
    std::function<void(const std::string& url)> open_browser;  // defaults to the system browser
};

// The whole Discord sign-in through the community server and a one-shot loopback listener.
Outcome<SignedIn> run_sign_in(const std::string& base_url, const SignInOptions& options = {});

}  // namespace vortelin
