#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "install/move_journal.hpp"
#include "support/outcome.hpp"

namespace vortelin {

// BepInEx/vortelin-installed.json of a folder: mod id -> files that mod placed there.
std::filesystem::path installed_record_path(const std::filesystem::path& folder);

// Never fails: an unreadable or unparsable record reads as an empty object.
nlohmann::json read_installed_record(const std::filesystem::path& folder);
Outcome<void> write_installed_record(const std::filesystem::path& folder, const nlohmann::json& record);

// The mod ids of a record (its keys when it is an object).
std::set<std::string> installed_mod_ids(const std::filesystem::path& folder);

// The install merge: the mod's key gets files (replacing any earlier list). A record that is JSON
// but not an object cannot hold the mod: that fails, and the file stays as it is. A record file
// that exists but cannot be read or parsed is first moved aside to
// "vortelin-installed.unreadable-<seconds>.json", so the lists it held are not lost; when that
// fails, nothing is written.
Outcome<void> record_installed_files(const std::filesystem::path& folder, const std::string& id,
                                     const std::vector<std::string>& files);
// The same in two steps, so a move step can journal the record it will write: the text the merge
// gives, and the write of such a text (keeping an unreadable record aside first, as above).
Outcome<std::string> merged_record_text(const std::filesystem::path& folder, const std::string& id,
                                        const std::vector<std::string>& files);
Outcome<void> write_installed_record_text(const std::filesystem::path& folder, std::string_view text);
// The record as a move step's commit writes it: that text, failing the commit when it cannot be
// written, and an unreadable record there now kept aside (as above) rather than overwritten.
Outcome<FinalFile> record_final_file(const std::filesystem::path& folder, const std::string& id,
                                     const std::vector<std::string>& files);

// The same for a step of several mods: each id of files gets its list, each id of gone goes.
Outcome<FinalFile> record_final_file(const std::filesystem::path& folder,
                                     const std::map<std::string, std::vector<std::string>>& files,
                                     const std::vector<std::string>& gone);

// What a removal did. Files already gone count as neither: they were removed before.
struct ModRemoval {
    std::size_t removed = 0;      // deleted now
    std::size_t not_removed = 0;  // still there, and still recorded under the mod
    std::string first_failure;    // "<file>: <reason>" of the first file that stayed

    bool complete() const { return not_removed == 0; }
};

// "N files removed", or "N files removed, M could not be removed (<file>: <reason>)".
std::string removal_text(const ModRemoval& removal);

// What removing a mod will do, decided before anything changes: the recorded files to take away
// (those there that no other mod claims), what stays recorded under the mod because it cannot go
// (a folder or a link in a file's place, or a link on the way to it), and the record's text after.
// Fails with the id + " is not in the register" when the record holds no files under it.
struct RemovalPlan {
    std::vector<std::string> files;  // as the record spells them
    ModRemoval stays;                // removed is 0; not_removed and first_failure as above
    std::string record;
};
Outcome<RemovalPlan> plan_mod_removal(const std::string& id, const std::filesystem::path& folder);

}  // namespace vortelin
