#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "support/outcome.hpp"

namespace vortelin {

// The refusal of a job that needs more than the volume has: "not enough space on <volume>: needs
// X MB, Y MB free", with MB of 1,048,576 bytes as Windows shows them, the need rounded up and the
// free space down (so the two never read alike). None when it fits.
std::optional<std::string> space_refusal(std::string_view volume, std::uint64_t needed, std::uint64_t free);

// The text of a failed write into folder: for a full volume "not enough space on <volume>" (as the
// refusal above begins), else the system's own description.
std::string write_failure_text(std::error_code error, const std::filesystem::path& folder);

// Checks needed bytes against the free space of the volume that holds folder (or its nearest
// existing parent). already_there is part of needed but already on that volume (a downloaded
// archive about to be unpacked beside it): it counts as free, since the job gives it back. Where
// the system cannot tell the free space, the check passes: writing then fails with its own text.
Outcome<void> check_free_space(const std::filesystem::path& folder, std::uint64_t needed,
                               std::uint64_t already_there = 0);

}  // namespace vortelin
