#pragma once

#include <imgui.h>

#include "app/launcher_app.hpp"

namespace vortelin::ui {

// Banner, update card, folder card, action row and status line.
void draw_region_tab(LauncherApp& app, double now);
// Folder card, catalog area or mod list, and the status line under the mod cards.
void draw_mods_tab(LauncherApp& app);

// The community's set against the folder, above the catalog: where the folder stands, Get ready and
// its progress, the mods not in the set, and the set code's buttons. Drawn only while sets are shown.
void draw_sets_card(LauncherApp& app, float width);

// Sign in, or "@user", Refresh and Sign out; laid out right to left ending at right.
void draw_account_area(LauncherApp& app, ImVec2 row_origin, float right, float row_height);

enum class FolderVariant { Region, Mods };
// Caption, folder field with Browse, and the state line (with the copies of the game found
// elsewhere while the folder does not hold it), inside the current card.
void draw_folder_row(LauncherApp& app, FolderVariant variant, float width);
// The height of the card around it, for layouts that make room for it before drawing.
float folder_card_height(const LauncherApp& app, FolderVariant variant);

// The newer-launcher card: drawn while a release is on offer or downloading, and after the download
// with what to do to switch to the saved version.
bool shows_update_card(const LauncherApp& app);
void draw_update_card(LauncherApp& app, float width);
// Its height as drawn now at this width; 0 when it is not shown.
float update_card_height(const LauncherApp& app, float width);

}  // namespace vortelin::ui
