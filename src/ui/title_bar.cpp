#include "ui/title_bar.hpp"

#include <imgui_internal.h>

#include <utility>

#include "ui/colour.hpp"
#include "ui/draw_log.hpp"
#include "ui/fonts.hpp"
#include "ui/keyboard_focus.hpp"
#include "ui/theme.hpp"
#include "ui/widgets.hpp"

namespace vortelin {
namespace {

constexpr float kButtonWidth = 42.0f;
constexpr Rgb kBarFill{15, 21, 34};
constexpr Rgb kTitleColour{225, 225, 225};
constexpr Rgb kCloseHover{196, 43, 51};
constexpr Rgb kMinimiseHover{52, 58, 68};
constexpr float kStroke = 1.2f;

// An invisible click area over a rectangle of the bar; returns {clicked, hovered}. The label is
// only the draw log's.
std::pair<bool, bool> area(const char* id, [[maybe_unused]] const char* label, ImVec2 min, ImVec2 max) {
    ImGui::SetCursorScreenPos(min);
    const bool clicked = ImGui::InvisibleButton(id, {max.x - min.x, max.y - min.y});
    const bool hovered = ImGui::IsItemHovered();
    VORTELIN_LOG_DRAWN(id, label, min, max, true, true, {}, 0);
    return {clicked, hovered};
}

void cross(ImDrawList* draw, float cx, float cy, ImU32 colour) {
    draw->AddLine({cx - 4.5f, cy - 4.5f}, {cx + 4.5f, cy + 4.5f}, colour, kStroke);
    draw->AddLine({cx + 4.5f, cy - 4.5f}, {cx - 4.5f, cy + 4.5f}, colour, kStroke);
}

}  // namespace

bool in_title_drag_area(float x, float y, float window_width) {
    return x >= 0 && y >= 0 && y < theme::kTitleBarHeight && x < window_width - 2 * kButtonWidth;
}

void draw_title_bar(const WindowCommands& window, const CloseButtonLook& close, ImVec2 origin, ImVec2 size) {
    ImGui::SetNextWindowPos(origin);
    ImGui::SetNextWindowSize(size);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ui::vec4(kBarFill));
    ImGui::Begin("##title_bar", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse |
                     ImGuiWindowFlags_NoBringToFrontOnFocus);
    ImGui::PopStyleColor();

    auto* draw = ImGui::GetWindowDrawList();
    const float x0 = origin.x, y0 = origin.y, x1 = origin.x + size.x, y1 = origin.y + size.y;
    const float cy = (y0 + y1) * 0.5f;

    // Logo: a green bar over a red one.
    draw->AddRectFilled({x0 + 12, cy - 8}, {x0 + 28, cy - 1}, ui::u32(palette::kGreen), 2.0f);
    draw->AddRectFilled({x0 + 12, cy + 1}, {x0 + 28, cy + 8}, ui::u32(palette::kRed), 2.0f);

    constexpr std::string_view kTitle = "Vortelin Launcher";
    constexpr float kTitleSize = 12.5f;
    const auto title_extent =
        ui::font(kTitleSize)
            ->CalcTextSizeA(kTitleSize, FLT_MAX, 0, kTitle.data(), kTitle.data() + kTitle.size());
    draw->AddText(ui::font(kTitleSize), kTitleSize, {x0 + 37, cy - title_extent.y * 0.5f},
                  ui::u32(kTitleColour), kTitle.data(), kTitle.data() + kTitle.size());

    // Registered in the order close, minimise, drag; the three do not overlap.
    bool close_clicked = false;
    std::pair<ImVec2, ImVec2> close_area;
    ImGuiID close_id = 0;
    {
        const ImVec2 min{x1 - kButtonWidth, y0}, max{x1, y1};
        auto [clicked, hovered] = area("##title_close", close.finishing ? "Closing..." : "Close", min, max);
        close_clicked = clicked;
        close_area = {min, max};
        close_id = ImGui::GetItemID();
        const float cx = (min.x + max.x) * 0.5f;
        if (close.finishing) {
            // Waiting for the files: a quiet fill and a grey cross instead of the red.
            draw->AddRectFilled(min, max, ui::u32(kMinimiseHover));
            cross(draw, cx, cy, ui::u32(palette::kMuted));
        } else {
            if (hovered) {
                draw->AddRectFilled(min, max, ui::u32(kCloseHover));
                ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
            }
            cross(draw, cx, cy, IM_COL32_WHITE);
        }
        if (!close.tooltip.empty()) {
            ui::tooltip_on_hover(close.tooltip);
            if (hovered)
                VORTELIN_LOG_DRAWN("##title_close_tooltip", close.tooltip, min, max, true, false, {}, 0);
        }
    }
    {
        const ImVec2 min{x1 - 2 * kButtonWidth, y0}, max{x1 - kButtonWidth, y1};
        auto [clicked, hovered] = area("##title_minimise", "Minimise", min, max);
        if (hovered) {
            draw->AddRectFilled(min, max, ui::u32(kMinimiseHover));
            ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        }
        const float cx = (min.x + max.x) * 0.5f;
        draw->AddLine({cx - 5, cy}, {cx + 5, cy}, IM_COL32_WHITE, kStroke);
        // Tab reaches them as they read, minimise before close.
        auto& focus = ui::KeyboardFocus::current();
        if (focus.stop(ImGui::GetItemID(), min, max, 0.0f)) clicked = true;
        if (focus.stop(close_id, close_area.first, close_area.second, 0.0f)) close_clicked = true;
        if (clicked && window.minimise) window.minimise();
        if (close_clicked && window.close) window.close();
    }
    {
        const ImVec2 min{x0, y0}, max{x1 - 2 * kButtonWidth, y1};
        area("##title_drag", "Drag", min, max);
        if (ImGui::IsItemActive() && ImGui::IsMouseDragging(ImGuiMouseButton_Left, 0.0f) &&
            window.start_drag) {
            window.start_drag();
        }
    }

    // The panel's separator line under the bar.
    draw->AddLine({x0, y1 - 0.5f}, {x1, y1 - 0.5f}, ui::u32(palette::kCardBorder), 1.0f);
    ImGui::End();
}

}  // namespace vortelin
