#include <vector>

#include "ui/tabs.hpp"
#include "ui/widgets.hpp"

namespace vortelin::ui {
namespace {

// While the sign-in waits for the browser: what it waits for, the link for a browser the launcher
// could not open, and Cancel.
void draw_waiting(LauncherApp& app, const AccountArea& area, ImVec2 row_origin, float right,
                  float row_height) {
    const auto centred_y = [&](float height) { return row_origin.y + (row_height - height) * 0.5f; };
    const ButtonStyle small{
        .text_colour = palette::kMuted, .text_size = 12.0f, .rounding = 8.0f, .min_size = {74.0f, 28.0f}};
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    auto copy_style = small;
    copy_style.enabled = area.copy_link_enabled;
    auto cancel_style = small;
    cancel_style.enabled = area.cancel_enabled;

    // Placed from the right, drawn from the left: the keyboard's Tab follows the drawing order.
    constexpr std::string_view kCopy = "Copy sign-in link";
    const auto cancel_size = button_size(area.cancel_text, cancel_style);
    const float cancel_x = right - cancel_size.x;
    const auto copy_size = button_size(kCopy, copy_style);
    const float copy_x = cancel_x - spacing - copy_size.x;
    const auto waiting_size = label_size(area.sign_in_text, 12.5f);
    const float waiting_x = copy_x - spacing - waiting_size.x;

    ImGui::SetCursorScreenPos({waiting_x, centred_y(waiting_size.y)});
    label(area.sign_in_text, 12.5f, palette::kMuted);
    ImGui::SetCursorScreenPos({copy_x, centred_y(copy_size.y)});
    const bool copy = button(kCopy, "copy_sign_in_link", copy_style);
    ImGui::SetCursorScreenPos({cancel_x, centred_y(cancel_size.y)});
    const bool cancel = button(area.cancel_text, "cancel_sign_in", cancel_style);

    if (copy) {
        if (const auto link = app.account().press_copy_sign_in_link()) ImGui::SetClipboardText(link->c_str());
    }
    if (cancel) app.account().cancel_sign_in();
}

}  // namespace

void draw_account_area(LauncherApp& app, ImVec2 row_origin, float right, float row_height) {
    const auto area = app.account().account_area();
    const auto centred_y = [&](float height) { return row_origin.y + (row_height - height) * 0.5f; };

    if (area.waiting) {
        draw_waiting(app, area, row_origin, right, row_height);
        return;
    }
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
