#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "support/outcome.hpp"

namespace vortelin {

// Parses one JSON value followed only by white space. A failure reads like
// "expected value at line 1 column 1".
Outcome<nlohmann::json> parse_json(std::string_view text);

// Compact form: no spaces, no line breaks, keys in ascending byte order, UTF-8 kept.
std::string to_compact_json(const nlohmann::json& value);
// Two-space indentation, keys in ascending byte order, "{}" and "[]" when empty, no final line feed.
std::string to_pretty_json(const nlohmann::json& value);

// Lenient key-by-key reading: a missing key, a value of another type, or a value that is not
// an object gives the empty text or the empty list.
std::string string_at(const nlohmann::json& object, std::string_view key);
std::vector<std::string> strings_at(const nlohmann::json& object, std::string_view key);
bool has_string(const nlohmann::json& object, std::string_view key);

}  // namespace vortelin
