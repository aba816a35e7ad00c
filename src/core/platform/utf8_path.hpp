#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace vortelin {

// Paths are built from UTF-8 text, so non-ASCII folder names also hold on Windows (wide paths there).
inline std::filesystem::path path_from_utf8(std::string_view utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

inline std::string utf8_from_path(const std::filesystem::path& path) {
    const auto text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace vortelin
