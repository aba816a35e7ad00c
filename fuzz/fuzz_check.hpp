#pragma once

// What every fuzz target shares: a check that stops the run with the rule it broke (libFuzzer then
// keeps the input), and a scratch folder per process that each input starts from empty.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#define FUZZ_CHECK(condition)                                                                 \
    do {                                                                                      \
        if (!(condition)) {                                                                   \
            std::fprintf(stderr, "%s:%d: rule broken: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                     \
        }                                                                                     \
    } while (false)

namespace vortelin::fuzz {

// <temp>/vortelin-fuzz-<pid>/<name>, emptied; the target's CTest entry points the temp folder at
// memory.
inline std::filesystem::path fresh_folder(std::string_view name) {
    static const auto root = std::filesystem::temp_directory_path() /
                             ("vortelin-fuzz-" + std::to_string(static_cast<long>(::getpid())));
    const auto folder = root / name;
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    std::filesystem::create_directories(folder);
    return folder;
}

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

}  // namespace vortelin::fuzz
