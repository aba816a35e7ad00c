#pragma once

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace vortelin {

// Ends the program at once with a message on standard error. Only for the conditions the launcher
// cannot go on without (no thread for a job, a broken built-in picture).
[[noreturn]] inline void fatal(std::string_view message) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
    std::fflush(nullptr);
    std::_Exit(1);
}

}  // namespace vortelin
