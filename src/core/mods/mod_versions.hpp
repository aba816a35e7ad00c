#pragma once

// The catalog version of each mod when it was installed, kept by the launcher next to the
// installed record: BepInEx/vortelin-versions.json, {"<mod id>": "<version>"}. It only serves to
// offer updates, so it never stands in the way of an install or a removal.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "server/catalog.hpp"
#include "support/outcome.hpp"

namespace vortelin {

using ModVersions = std::map<std::string, std::string>;  // mod id -> version

std::filesystem::path mod_versions_path(const std::filesystem::path& folder);

// Never fails: a missing, unreadable or unparsable file reads as no versions; entries whose value
// is not a text are left out.
ModVersions read_mod_versions(const std::filesystem::path& folder);

// Written beside and renamed over, as the installed record is.
Outcome<void> write_mod_versions(const std::filesystem::path& folder, const ModVersions& versions);

// Sets or drops one mod's version, keeping the others. Forgetting a mod that is not there writes
// nothing.
Outcome<void> remember_mod_version(const std::filesystem::path& folder, const std::string& id,
                                   const std::string& version);
Outcome<void> forget_mod_version(const std::filesystem::path& folder, const std::string& id);
// The same for a move step that journals the file it will write: the text with one mod's version
// set, and the write of such a text.
std::string versions_text_with(const std::filesystem::path& folder, const std::string& id,
                               const std::string& version);
// The text with one mod's version dropped.
std::string versions_text_without(const std::filesystem::path& folder, const std::string& id);
Outcome<void> write_mod_versions_text(const std::filesystem::path& folder, std::string_view text);

// The version an installed mod was installed at, when the catalog now lists another one: the row
// then offers "Update" and shows this text next to the new version. None otherwise.
std::optional<std::string> outdated_version(const CatalogMod& mod, bool installed,
                                            const ModVersions& remembered);

}  // namespace vortelin
