#include "ui/theme.hpp"

#include <imgui.h>

#include "ui/colour.hpp"

namespace vortelin {

void apply_theme() {
    using ui::vec4;
    ImGuiStyle style;
    ImGui::StyleColorsDark(&style);

    style.ItemSpacing = {theme::kItemSpacing, theme::kItemSpacing};
    style.ItemInnerSpacing = {theme::kItemSpacing, theme::kItemSpacing};
    style.FramePadding = {theme::kButtonPaddingX, theme::kButtonPaddingY};
    style.WindowPadding = {0, 0};
    style.WindowBorderSize = 0;
    style.WindowRounding = 0;
    style.ChildBorderSize = 0;
    style.FrameBorderSize = 1;
    style.FrameRounding = theme::kWidgetRounding;
    style.GrabRounding = theme::kWidgetRounding;
    style.PopupRounding = theme::kWidgetRounding;
    style.ScrollbarRounding = theme::kWidgetRounding;
    style.ScrollbarSize = 10;
    style.ChildRounding = 12;

    auto& colours = style.Colors;
    colours[ImGuiCol_Text] = vec4({232, 237, 245});
    colours[ImGuiCol_WindowBg] = vec4(palette::kPanel);
    colours[ImGuiCol_ChildBg] = vec4(palette::kPanel, 0.0f);
    colours[ImGuiCol_PopupBg] = vec4(palette::kCardFill);
    colours[ImGuiCol_FrameBg] = vec4({9, 15, 27});
    colours[ImGuiCol_FrameBgHovered] = vec4({9, 15, 27});
    colours[ImGuiCol_FrameBgActive] = vec4({9, 15, 27});
    colours[ImGuiCol_TextSelectedBg] = vec4({31, 117, 155}, 89.0f / 255.0f);
    colours[ImGuiCol_Border] = vec4(palette::kCardBorder);
    colours[ImGuiCol_BorderShadow] = vec4({0, 0, 0}, 0.0f);
    colours[ImGuiCol_Separator] = vec4(palette::kCardBorder);
    colours[ImGuiCol_Button] = vec4({14, 22, 38});
    colours[ImGuiCol_ButtonHovered] = vec4({26, 40, 62});
    colours[ImGuiCol_ButtonActive] = vec4({26, 40, 62});
    colours[ImGuiCol_ScrollbarBg] = vec4(palette::kPanel, 0.0f);
    colours[ImGuiCol_ScrollbarGrab] = vec4({34, 50, 71});
    colours[ImGuiCol_ScrollbarGrabHovered] = vec4({52, 74, 104});
    colours[ImGuiCol_ScrollbarGrabActive] = vec4({52, 74, 104});
    colours[ImGuiCol_NavHighlight] = vec4({52, 74, 104});

    ImGui::GetStyle() = style;
}

}  // namespace vortelin
