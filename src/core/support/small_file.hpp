#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace vortelin {

// The bytes of a regular file no larger than limit, for reading other programs' small files
// (Steam's, Epic's). None for anything else: missing, a folder, a FIFO (which would block), too
// large, unreadable. Never throws.
std::optional<std::string> read_small_file(const std::filesystem::path& path, std::uintmax_t limit);

}  // namespace vortelin
