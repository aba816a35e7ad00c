#pragma once

#include <string_view>

#include "app/launcher_app.hpp"

namespace vortelin::ui {

// Beside Play: "Play without mods" or "Play with mods", this wide. True on the frame it is clicked.
inline constexpr float kModsToggleWidth = 132.0f;
bool draw_mods_toggle(const LauncherApp& app, float height);

// "Mods off" after the Region tab's state text (the last item drawn), while the mods are off.
// Returns the right end of what the line now holds.
float draw_mods_off_mark(const LauncherApp& app, float state_right);

// Under the mod list: "Check files", or the check's progress with Cancel. Acts on its presses.
void draw_file_check_bar(LauncherApp& app, float width);
// The height it takes, for the list above to make room.
float file_check_bar_height();

// In a mod's card after a check: "Files:" and "ok", "N changed, M missing" or "not checkable", with
// "Repair" where files changed or are missing. True on the frame Repair is clicked.
bool draw_file_check_line(const LauncherApp& app, const CatalogMod& mod, const InstalledMods& installed,
                          std::string_view id);

}  // namespace vortelin::ui
