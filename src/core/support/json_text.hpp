#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "support/outcome.hpp"

namespace vortelin {

// Parses one JSON value followed only by white space (a NUL byte is no white space). A failure
// reads like "expected value at line 1 column 1".
Outcome<nlohmann::json> parse_json(std::string_view text);

// Like parse_json, but a number that would not be written back as it was written (1.50, -0, 1e400,
// a 30-digit integer) is kept as its text, a raw number, which to_pretty_json writes unchanged:
// a file of the player's is rewritten without losing what it held.
Outcome<nlohmann::json> parse_json_keeping_numbers(std::string_view text);
bool is_raw_number(const nlohmann::json& value);

// Compact form: no spaces, no line breaks, keys in ascending byte order, UTF-8 kept.
std::string to_compact_json(const nlohmann::json& value);
// Two-space indentation, keys in ascending byte order, "{}" and "[]" when empty, no final line feed;
// raw numbers as they were read.
std::string to_pretty_json(const nlohmann::json& value);

// Lenient key-by-key reading: a missing key, a value of another type, or a value that is not
// an object gives the empty text or the empty list.
std::string string_at(const nlohmann::json& object, std::string_view key);
std::vector<std::string> strings_at(const nlohmann::json& object, std::string_view key);
bool has_string(const nlohmann::json& object, std::string_view key);

}  // namespace vortelin
