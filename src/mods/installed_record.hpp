#pragma once

#include <cstddef>
#include <filesystem>
#include <nlohmann/json_fwd.hpp>
#include <set>
#include <string>

#include "support/outcome.hpp"

namespace vortelin {

// BepInEx/vortelin-installed.json of a folder: mod id -> files that mod placed there.
std::filesystem::path installed_record_path(const std::filesystem::path& folder);

// Never fails: an unreadable or unparsable record reads as an empty object.
nlohmann::json read_installed_record(const std::filesystem::path& folder);
Outcome<void> write_installed_record(const std::filesystem::path& folder, const nlohmann::json& record);

// The mod ids of a record (its keys when it is an object).
std::set<std::string> installed_mod_ids(const std::filesystem::path& folder);

// Deletes the mod's recorded files that no other mod claims; returns how many were deleted.
Outcome<std::size_t> remove_mod(const std::string& id, const std::filesystem::path& folder);

}  // namespace vortelin
