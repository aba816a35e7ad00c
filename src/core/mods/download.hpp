#pragma once

#include <span>
#include <string>
#include <string_view>

#include "support/outcome.hpp"

namespace vortelin {

// The whole answer body; failures name the label ("could not download " + label + ": " ...).
Outcome<Bytes> download_bytes(const std::string& url, const std::string& label);

// An empty expected digest passes; otherwise the lowercase hex SHA-256 must match byte for byte.
bool verify_sha256(std::span<const std::uint8_t> bytes, std::string_view expected);
std::string sha256_hex(std::span<const std::uint8_t> bytes);

// Every character other than A-Z, a-z, 0-9, "-" and "." becomes one "-".
std::string sanitize_name(std::string_view text);

}  // namespace vortelin
