#pragma once

// "Check files": each installed mod's files against what they held when it installed them.

#include <cstddef>
#include <filesystem>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "mods/file_digests.hpp"
#include "store/store.hpp"
#include "support/outcome.hpp"
#include "tasks/job_control.hpp"

namespace vortelin {

struct ModFileCheck {
    enum class Result { Ok, Differs, NotCheckable };
    Result result = Result::NotCheckable;
    std::vector<std::string> changed;  // as the record spells them
    std::vector<std::string> missing;
    // "ok", "N changed, M missing" or "not checkable".
    std::string text() const;
    bool repairable() const { return result == Result::Differs; }
    friend bool operator==(const ModFileCheck&, const ModFileCheck&) = default;
};
using FileCheckResults = std::map<std::string, ModFileCheck>;  // mod id -> its check

// The player's settings: files under BepInEx/config/, which the mods themselves and the player
// change. Their edits are no damage; only a missing one counts.
bool is_player_setting(std::string_view recorded);

// One file a mod placed that is still its own, with what it held.
struct OwnFile {
    std::string name;  // as recorded
    FileDigest digest;
};
// Of each recorded mod: its files that are its own now, or none when it is not checkable (no
// digests, or recorded files it has none for). A file that another mod placed later (a higher
// order) is that mod's; so is one that a mod without digests lists, as nothing tells when that
// one came.
std::map<std::string, std::optional<std::vector<OwnFile>>> own_files(const nlohmann::json& record,
                                                                     const DigestBook& digests);

// The files (landing names, see entry_path.hpp) of the record that mods placed after mod id: those
// of mods of a higher order, or without digests. Empty when id has no digests.
std::set<std::string> placed_later(const nlohmann::json& record, const DigestBook& digests,
                                   const std::string& id);

// Reads the record and the digests and hashes every own file of every checkable mod, under the
// folder's lock (so no install changes them meanwhile). Progress as hash_files reports it.
// config: where the journals of this launcher's jobs are noted (see recovery.hpp).
Outcome<FileCheckResults> check_installed_files(const std::filesystem::path& folder, JobControl* control,
                                                const ConfigFolder& config = {}, unsigned threads = 0);

}  // namespace vortelin
