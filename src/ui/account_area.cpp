#include <vector>

#include "ui/tabs.hpp"
#include "ui/widgets.hpp"

namespace vortelin::ui {

void draw_account_area(LauncherApp& app, ImVec2 row_origin, float right, float row_height) {
    const auto area = app.account().account_area();
    const auto centred_y = [&](float height) { return row_origin.y + (row_height - height) * 0.5f; };

    if (!area.signed_in) {
        const ButtonStyle style{.text_size = 12.5f,
                                .rounding = 8.0f,
                                .min_size = {160.0f, 30.0f},
                                .enabled = area.sign_in_enabled};
        const auto size = button_size(area.sign_in_text, style);
        ImGui::SetCursorScreenPos({right - size.x, centred_y(size.y)});
        if (button(area.sign_in_text, "sign_in", style)) app.account().press_sign_in();
        return;
    }

    const ButtonStyle small{
        .text_colour = palette::kMuted, .text_size = 12.0f, .rounding = 8.0f, .min_size = {74.0f, 28.0f}};
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    auto refresh_style = small;
    refresh_style.enabled = area.refresh_enabled;

    // Placed from the right, drawn from the left: the keyboard's Tab follows the drawing order.
    const auto sign_out_size = button_size("Sign out", small);
    const float sign_out_x = right - sign_out_size.x;
    const auto refresh_size = button_size(area.refresh_text, refresh_style);
    const float refresh_x = sign_out_x - spacing - refresh_size.x;
    const auto user_size = label_size(area.user_label, 12.5f);
    const float user_x = refresh_x - spacing - user_size.x;

    ImGui::SetCursorScreenPos({user_x, centred_y(user_size.y)});
    label(area.user_label, 12.5f, palette::kMuted);
    ImGui::SetCursorScreenPos({refresh_x, centred_y(refresh_size.y)});
    const bool refresh = button(area.refresh_text, "refresh", refresh_style);
    ImGui::SetCursorScreenPos({sign_out_x, centred_y(sign_out_size.y)});
    const bool sign_out = button("Sign out", "sign_out", small);

    if (refresh) app.account().press_refresh();
    if (sign_out) app.account().press_sign_out();
}

}  // namespace vortelin::ui
