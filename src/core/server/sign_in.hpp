#pragma once

#include <chrono>
#include <cstddef>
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

// A browser's request line is far shorter; anything longer is not the redirect we wait for.
inline constexpr std::size_t kMaxRequestLine = 16 * 1024;

struct SignInOptions {
    std::uint16_t port = kCallbackPort;
    // How long the listener waits for the browser before giving up.
    std::chrono::milliseconds browser_timeout = std::chrono::minutes(5);
    // How long a connected browser may take to send its request line.
    std::chrono::milliseconds read_timeout = std::chrono::seconds(30);
    std::function<void(const std::string& url)> open_browser;  // defaults to the system browser
};

// The whole Discord sign-in through the community server and a one-shot loopback listener.
Outcome<SignedIn> run_sign_in(const std::string& base_url, const SignInOptions& options = {});

}  // namespace vortelin
