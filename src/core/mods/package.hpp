#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/outcome.hpp"

namespace vortelin {

// The entry's name when it stays inside the target folder: no NUL, no root prefix, no drive prefix
// in any component (Windows would re-root the path there), never climbing above the top with "..".
// Both "/" and "\" count as separators on every platform.
std::optional<std::string> safe_entry_name(std::string_view name);

// Checks the digest, then unpacks every safe entry of the ZIP archive into folder.
// Returns the names of the files written, in archive order, exactly as the archive gives them.
Outcome<std::vector<std::string>> extract_package(std::span<const std::uint8_t> bytes, std::string_view expected_sha256,
                                                  const std::filesystem::path& folder, const std::string& label);

}  // namespace vortelin
