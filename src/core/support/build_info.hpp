#pragma once

#include <string_view>

namespace vortelin {

// The launcher's own version: what the update check compares with and the User-Agent names.
inline constexpr std::string_view kRunningVersion = "1.4.0";

}  // namespace vortelin
