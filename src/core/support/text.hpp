#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vortelin {

// Trims leading and trailing characters of the Unicode White_Space property from UTF-8 text.
// Invalid UTF-8 at an end is left in place.
std::string_view trim_white_space(std::string_view text);

// The fields of UTF-8 text separated by runs of Unicode White_Space; no empty fields.
std::vector<std::string_view> split_white_space(std::string_view text);

bool is_valid_utf8(std::string_view text);

// ASCII letters only: file names, keys and URL parts compared the way Windows and Steam do.
inline char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
std::string ascii_lowercase(std::string_view text);
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);

// "1 file", "3 files": a count with its noun, in the singular for one.
std::string counted(std::uint64_t count, std::string_view one, std::string_view many);

// "5 minutes", "30 seconds", "250 ms": how failure texts name a time limit.
std::string describe_duration(std::chrono::milliseconds duration);

// The fixed description of text that is not UTF-8, as file and network reads report it.
inline constexpr std::string_view kNotUtf8 = "stream did not contain valid UTF-8";

}  // namespace vortelin
