#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "support/fault.hpp"

namespace vortelin {

// read_text_file, with the failure's kind kept (platform::is_missing, ReadRefusal) for callers that
// act on it.
Checked<std::string> read_text_file_checked(const std::filesystem::path& path,
                                            std::size_t max_bytes = SIZE_MAX);

}  // namespace vortelin
