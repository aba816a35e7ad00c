#include "support/small_file.hpp"

#include "support/files.hpp"

namespace vortelin {
namespace fs = std::filesystem;

std::optional<std::string> read_small_file(const fs::path& path, std::uintmax_t limit) {
    std::error_code error;
    if (!fs::is_regular_file(fs::status(path, error))) return std::nullopt;
    const auto size = fs::file_size(path, error);
    if (error || size > limit) return std::nullopt;
    auto bytes = read_file(path, static_cast<std::size_t>(limit));
    // The file may have grown since its size was read.
    if (!bytes || bytes->size() > limit) return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

}  // namespace vortelin
