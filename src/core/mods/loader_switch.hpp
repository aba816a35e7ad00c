#pragma once

// "Play without mods": the mod loader of a game folder switched off and on again without touching
// a mod's file or the installed record. Where the loader's config has its own switch (Unity
// Doorstop's doorstop_config.ini: "enabled" under [General] in version 4, under [UnityDoorstop] in
// version 3) that switch is turned; without one, the loader's entry DLL (winhttp.dll, version.dll)
// is renamed aside. The launcher's own note BepInEx/vortelin-mods-off.json says that and how the
// mods are off; while it exists the loader is kept off, also when an install brings the loader's
// files anew. All of it is for the holder of the folder's lock.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "support/outcome.hpp"

namespace vortelin {

inline constexpr std::string_view kDoorstopConfig = "doorstop_config.ini";
// Entry DLLs that Doorstop goes by, in the order they are looked for.
inline constexpr std::string_view kEntryDlls[] = {"winhttp.dll", "version.dll"};
// An entry DLL renamed aside: "<name>" + this. Windows loads no DLL by that name.
inline constexpr std::string_view kAsideSuffix = ".vortelin-off";

enum class LoaderSwitchKind { Config, EntryDll };

// How the loader is switched: its config's switch, or the rename of that DLL.
struct LoaderSwitch {
    LoaderSwitchKind kind = LoaderSwitchKind::Config;
    std::string file;  // doorstop_config.ini, or the entry DLL's name
    friend bool operator==(const LoaderSwitch&, const LoaderSwitch&) = default;
};

// The switch a config text holds: where the value of "enabled" in the right section is, and what
// it says. None when the text has no such key.
struct ConfigSwitch {
    std::size_t value_start = 0;
    std::size_t value_end = 0;
    bool enabled = true;
};
std::optional<ConfigSwitch> find_config_switch(std::string_view config);
// The text with that switch set; every other byte stays.
std::string with_config_switch(std::string_view config, const ConfigSwitch& found, bool enabled);

std::filesystem::path mods_off_note_path(const std::filesystem::path& folder);

// What the folder's loader looks like now.
struct LoaderState {
    std::optional<LoaderSwitch> off_note;  // the launcher switched the mods off this way
    std::optional<LoaderSwitch> usable;    // the switch turning off would use now; none: no loader
    bool runs = false;                     // the loader would load the mods at the game's next start
    bool mods_off() const { return off_note.has_value(); }
    // Noted off, yet the loader would run: a switch cut off half way, or an install that brought
    // the loader's files anew.
    bool needs_settling() const { return off_note && runs; }
};
LoaderState read_loader_state(const std::filesystem::path& folder);

// Switches the loader off: the note first, then the switch, each written whole, so a process cut
// off between them leaves the note of a loader that still runs, which keep_mods_off finishes.
// "no mod loader found to switch off" when the folder has neither switch.
Outcome<void> switch_mods_off(const std::filesystem::path& folder);
// Switches the loader on the way the note says, then removes the note. Cut off between them, the
// note stays and keep_mods_off switches the loader off again: as before the press. Nothing when no
// note is there.
Outcome<void> switch_mods_on(const std::filesystem::path& folder);
// While the note is there, makes the loader not run (again): after an install that wrote the
// loader's files, and at a start that finds a switch cut off half way. Nothing otherwise.
Outcome<void> keep_mods_off(const std::filesystem::path& folder);

}  // namespace vortelin
