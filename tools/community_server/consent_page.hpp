#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "content.hpp"

namespace vortelin::community {

// Where the consent sends the browser: the launcher's one-shot listener.
inline constexpr std::string_view kLauncherCallback = "http://127.0.0.1:41720/callback";

// The page standing in for Discord's consent screen: one "Authorize" button per demo user and a
// "Cancel" button, each a form posting back to /auth/consent with the state.
std::string consent_page(const std::vector<UserEntry>& users, std::string_view state);

// A short page for a consent that cannot go on (expired link, unknown user).
std::string consent_error_page(std::string_view message);

}  // namespace vortelin::community
