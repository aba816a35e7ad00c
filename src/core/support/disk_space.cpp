#include "support/disk_space.hpp"

#include <limits>

#include "platform/missing.hpp"
#include "platform/os.hpp"
#include "support/files.hpp"

namespace vortelin {
namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kMegabyte = 1024 * 1024;

std::uint64_t saturating_sum(std::uint64_t a, std::uint64_t b) {
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max()
                                                             : a + b;
}

// space() needs a path that exists; a job's target may not have been made yet.
fs::path nearest_existing(fs::path folder) {
    std::error_code error;
    while (!fs::exists(folder, error) && folder.has_relative_path()) folder = folder.parent_path();
    return folder.empty() ? fs::path(".") : folder;
}

}  // namespace

std::optional<std::string> space_refusal(std::string_view volume, std::uint64_t needed, std::uint64_t free) {
    if (needed <= free) return std::nullopt;
    const auto needed_mb = needed / kMegabyte + (needed % kMegabyte != 0 ? 1 : 0);
    return "not enough space on " + std::string(volume) + ": needs " + std::to_string(needed_mb) + " MB, " +
           std::to_string(free / kMegabyte) + " MB free";
}

std::string write_failure_text(std::error_code error, const fs::path& folder) {
    if (!platform::is_disk_full(error)) return describe_os_error(error);
    return "not enough space on " + platform::volume_name(nearest_existing(folder));
}

Outcome<void> check_free_space(const fs::path& folder, std::uint64_t needed, std::uint64_t already_there) {
    const auto existing = nearest_existing(folder);
    std::error_code error;
    const auto space = fs::space(platform::without_length_limit(existing), error);
    if (error || space.available == static_cast<std::uintmax_t>(-1)) return {};
    const auto free = saturating_sum(space.available, already_there);
    if (auto refusal = space_refusal(platform::volume_name(existing), needed, free))
        return Failure(std::move(*refusal));
    return {};
}

}  // namespace vortelin
