#pragma once

// When each mod was installed, updated or rolled back, kept by the launcher next to the versions
// file: BepInEx/vortelin-install-times.json, {"<mod id>": {"at": <Unix seconds>, "change":
// "installed" | "updated" | "rolled back"}}. A file of its own, so the versions file stays as older
// launchers read it. It only serves the line naming the mod behind a game's errors ("updated 2 hours
// ago"), so it never stands in the way of an install or a removal; a folder from before it has none.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace vortelin {

enum class InstallChange : std::uint8_t { Installed, Updated, RolledBack };

struct InstallTime {
    std::int64_t at = 0;  // seconds since the Unix epoch
    InstallChange change = InstallChange::Installed;
    friend bool operator==(const InstallTime&, const InstallTime&) = default;
};
using InstallTimes = std::map<std::string, InstallTime>;  // mod id -> its last change

std::filesystem::path install_times_path(const std::filesystem::path& folder);

// The game folder is outside input: a missing, unreadable or unparsable file reads as no times, and
// an entry that is not of the form above, or whose time lies before 2015 or after 9999, is left out.
InstallTimes read_install_times(const std::filesystem::path& folder);

// The file's text with one mod's change set, or dropped, keeping the others' (for a move step that
// journals the file it writes).
std::string install_times_text_with(const std::filesystem::path& folder, const std::string& id,
                                    InstallTime time);
std::string install_times_text_without(const std::filesystem::path& folder, const std::string& id);

// "installed", "updated", "rolled back", and back; none for any other word.
std::string_view change_word(InstallChange change);
std::optional<InstallChange> change_of_word(std::string_view word);
// Whether a time read from a file can be an install's: from 2015 to 9999.
bool plausible_install_time(std::int64_t seconds);

}  // namespace vortelin
