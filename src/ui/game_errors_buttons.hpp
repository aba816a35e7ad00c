#pragma once

#include "app/launcher_app.hpp"

namespace vortelin::ui {

// Beside the line naming the mod behind a game's errors: "Roll back to <version>" (where offered)
// and "Copy report", in one row this wide and this high.
float game_errors_buttons_width(const GameErrorsOffer& offer);
inline constexpr float kGameErrorsButtonHeight = 24.0f;

// Draws them from the cursor to the right and acts on their presses.
void draw_game_errors_buttons(LauncherApp& app, const GameErrorsOffer& offer);

}  // namespace vortelin::ui
