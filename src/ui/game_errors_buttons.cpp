#include "ui/game_errors_buttons.hpp"

#include "ui/widgets.hpp"

namespace vortelin::ui {
namespace {

ButtonStyle small_style(bool enabled) {
    return {.text_size = 12.0f,
            .rounding = 7.0f,
            .min_size = {0.0f, kGameErrorsButtonHeight},
            .enabled = enabled};
}

}  // namespace

float game_errors_buttons_width(const GameErrorsOffer& offer) {
    float width = button_size("Copy report", small_style(true)).x;
    if (offer.roll_back)
        width += button_size(*offer.roll_back, small_style(true)).x + ImGui::GetStyle().ItemSpacing.x;
    return width;
}

void draw_game_errors_buttons(LauncherApp& app, const GameErrorsOffer& offer) {
    bool roll_back = false;
    if (offer.roll_back) {
        roll_back = button(*offer.roll_back, "game_errors_roll_back", small_style(offer.roll_back_enabled));
        ImGui::SameLine();
    }
    const bool copy =
        button("Copy report", "game_errors_copy_report", small_style(offer.copy_report_enabled));
    if (roll_back) app.press_game_errors_roll_back();
    if (copy) app.press_copy_report();
}

}  // namespace vortelin::ui
