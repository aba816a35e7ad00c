#pragma once

// Where a game folder stands against a set: what "Get ready" would do, and what cannot be had.

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "game/game_folder.hpp"
#include "mods/mod_versions.hpp"
#include "server/catalog.hpp"
#include "server/mod_sets.hpp"

namespace vortelin {

// What the plan looks at in the folder: the record's mod ids, the remembered versions and the
// folder check (its game version, and whether the region is installed).
struct FolderState {
    std::set<std::string> installed;  // the installed record's ids
    ModVersions versions;
    FolderCheck check;
};

// Reads the record, the versions file and the folder check: file work, for a worker or a job (the
// frame does none). server_address: the community's game server, as the folder check takes it.
FolderState read_folder_state(const std::filesystem::path& folder, std::string_view server_address);

struct SetUpdate {
    CatalogMod mod;    // the catalog's entry: the version the set asks for
    std::string from;  // the remembered version; empty when none is remembered
};

// A mod the record holds that the set does not name.
struct ExtraMod {
    std::string id;
    std::string name;  // the catalog's name, else the id
};

struct SetPlan {
    std::string set_name;
    bool region = false;                   // the region must be installed first
    std::vector<CatalogMod> to_install;    // in the set's order
    std::vector<SetUpdate> to_update;      // in the set's order
    std::vector<ExtraMod> not_in_set;      // in the record's (id) order
    std::vector<std::string> cannot_have;  // texts, each a whole sentence; none: the set can be had
    // Nothing to install, update or put in place, and nothing that cannot be had: the mods not in the
    // set do not count (Get ready leaves them unless told to remove them).
    bool ready() const { return !region && to_install.empty() && to_update.empty() && cannot_have.empty(); }
    // Get ready can bring the folder to the set (and there is something to do).
    bool doable() const { return cannot_have.empty() && !ready(); }
    // What the count line counts: the region, each install, each update, each mod not in the set.
    std::size_t to_do() const {
        return (region ? 1 : 0) + to_install.size() + to_update.size() + not_in_set.size();
    }
};

// The plan, decided from the set, the player's catalog (as the player's roles filter it) and the
// folder. A mod the record holds counts as at the set's version only when the versions file says so;
// one installed without a remembered version is updated (put in again at the set's version).
// cannot_have gets, in this order:
//   "<set> is played on Among Us <v>, which this launcher does not support"
//   "<set> is played on Among Us <v>; this game folder holds <w>"  (or "... holds no supported version")
//   "the game folder has no BepInEx, which the region needs"        (region asked, loader missing)
//   "<id> is not in your catalog"                                    (no such mod for the player's roles)
//   "the server no longer serves v<version> of <name>"               (the catalog has another version)
//   "<name> is not made for Among Us <v>"                            (needs a game copy: Install + game)
SetPlan plan_set(const ModSet& set, const std::vector<CatalogMod>& catalog, const FolderState& folder);

// The line above the Mods tab's catalog and on the Region tab:
//   "Tonight: <set> — ready"
//   "<set>: 3 to do (1 to install, 1 to update, 1 not in the set)"   (parts that are 0 are left out;
//                                                                    the region is "the region")
//   "<set>: cannot be had: <first of cannot_have>" (and " (+N more)")
std::string set_state_line(const SetPlan& plan);

// After "Get ready" finished: "Ready for <set>".
std::string ready_for_text(std::string_view set_name);

}  // namespace vortelin
