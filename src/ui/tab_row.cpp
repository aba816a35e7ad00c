#include "ui/tab_row.hpp"

#include <imgui.h>

#include "ui/colour.hpp"
#include "ui/draw_log.hpp"
#include "ui/fonts.hpp"
#include "ui/keyboard_focus.hpp"
#include "ui/tabs.hpp"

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

}  // namespace

void draw_tab_row(LauncherApp& app) {
    const ImVec2 row = ImGui::GetCursorScreenPos();
    const float right = row.x + ImGui::GetContentRegionAvail().x;

    draw_tab(app, Tab::Region, "Region");
    ImGui::SameLine();
    draw_tab(app, Tab::Mods, "Mods");

    ui::draw_account_area(app, {row.x, row.y}, right, kTabSize.y);
    ImGui::SetCursorScreenPos({row.x, row.y});
    ImGui::Dummy({right - row.x, kTabSize.y});
}

}  // namespace vortelin
