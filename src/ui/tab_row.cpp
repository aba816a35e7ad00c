#include "ui/tab_row.hpp"

#include <imgui.h>

#include "ui/colour.hpp"
#include "ui/draw_log.hpp"
#include "ui/fonts.hpp"
#include "ui/keyboard_focus.hpp"
#include "ui/tabs.hpp"
#include "ui/widgets.hpp"

namespace vortelin {
namespace {

const ImVec2 kTabSize{92.0f, 30.0f};
constexpr float kLabelSize = 13.5f;
constexpr Rgb kSelectedFill{26, 40, 62};
constexpr Rgb kHoverFill{14, 22, 38};

void draw_tab(LauncherApp& app, Tab tab, const char* label) {
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const ImVec2 max{min.x + kTabSize.x, min.y + kTabSize.y};
    bool clicked = ImGui::InvisibleButton(label, kTabSize);
    const bool hovered = ImGui::IsItemHovered();
    const bool selected = app.tab() == tab;

    auto* draw = ImGui::GetWindowDrawList();
    if (selected) {
        draw->AddRectFilled(min, max, ui::u32(kSelectedFill), 8.0f);
    } else if (hovered) {
        draw->AddRectFilled(min, max, ui::u32(kHoverFill), 8.0f);
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    }
    const Rgb colour = selected ? palette::kWhite : palette::kMuted;
    const auto extent = ui::font(kLabelSize)->CalcTextSizeA(kLabelSize, FLT_MAX, 0, label);
    draw->AddText(ui::font(kLabelSize), kLabelSize,
                  {min.x + (kTabSize.x - extent.x) * 0.5f, min.y + (kTabSize.y - extent.y) * 0.5f},
                  ui::u32(colour), label);
    if (ui::KeyboardFocus::current().stop(true, 8.0f)) clicked = true;
    VORTELIN_LOG_DRAWN(std::string("tab:") + label, label, min, max, true, true, colour, kLabelSize);
    if (clicked) app.click_tab(tab);  // also when already selected: that clears the status
}

// "Copy report" and "Open log folder" beside the tabs, on both; the sign-in's wait takes the row.
void draw_report_buttons(LauncherApp& app, float row_y) {
    const ui::ButtonStyle small{
        .text_colour = palette::kMuted, .text_size = 12.0f, .rounding = 8.0f, .min_size = {0.0f, 28.0f}};
    auto copy_style = small;
    copy_style.enabled = !app.report().copying();
    auto open_style = small;
    open_style.enabled = app.report().can_open_log_folder();
    ImGui::SameLine();
    ImGui::SetCursorScreenPos({ImGui::GetCursorScreenPos().x + 12.0f, row_y + (kTabSize.y - 28.0f) * 0.5f});
    const bool copy = ui::button("Copy report", "copy_report", copy_style);
    ImGui::SameLine();
    const bool open = ui::button("Open log folder", "open_log_folder", open_style);
    if (copy) app.press_copy_report();
    if (open) app.report().press_open_log_folder();
}

}  // namespace

void draw_tab_row(LauncherApp& app) {
    const ImVec2 row = ImGui::GetCursorScreenPos();
    const float right = row.x + ImGui::GetContentRegionAvail().x;

    draw_tab(app, Tab::Region, "Region");
    ImGui::SameLine();
    draw_tab(app, Tab::Mods, "Mods");
    if (!app.account().account_area().waiting) draw_report_buttons(app, row.y);
    if (const auto report = app.report().take_for_clipboard()) ImGui::SetClipboardText(report->c_str());

    ui::draw_account_area(app, {row.x, row.y}, right, kTabSize.y);
    ImGui::SetCursorScreenPos({row.x, row.y});
    ImGui::Dummy({right - row.x, kTabSize.y});
}

}  // namespace vortelin
