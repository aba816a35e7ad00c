#pragma once

// The names of the mods the last catalogs listed, kept in the config folder (known-mods.json,
// {"<mod id>": {"name": ..., "summary": ...}}), so that the Mods tab can name the installed mods
// when no catalog is there: the server down, still loading, or the player signed out.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "server/catalog.hpp"
#include "support/outcome.hpp"

namespace vortelin {

struct KnownMod {
    std::string name;
    std::string summary;
    friend bool operator==(const KnownMod&, const KnownMod&) = default;
};
using KnownMods = std::map<std::string, KnownMod>;  // mod id -> its names

std::filesystem::path known_mods_path(const std::filesystem::path& config_folder);

// Never fails: a missing or unreadable file knows no mods; entries that are not as written are left out.
KnownMods read_known_mods(const std::optional<std::filesystem::path>& config_folder);

// The known mods with those of a catalog added or renamed; a mod the catalog no longer lists keeps
// its names (it may still be installed).
KnownMods with_catalog(KnownMods known, const std::vector<CatalogMod>& mods);

// Writes the file beside and renames it over; nothing is written when it would not change.
Outcome<void> remember_catalog(const std::filesystem::path& config_folder,
                               const std::vector<CatalogMod>& mods);

}  // namespace vortelin
