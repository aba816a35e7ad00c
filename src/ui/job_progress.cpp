#include "ui/job_progress.hpp"

#include <imgui.h>

#include <algorithm>
#include <string>

#include "ui/colour.hpp"
#include "ui/draw_log.hpp"
#include "ui/theme.hpp"
#include "ui/widgets.hpp"

namespace vortelin::ui {
namespace {

constexpr float kTextSize = 12.0f;
constexpr float kBarHeight = 6.0f;
constexpr float kBarGap = 6.0f;
constexpr Rgb kTrack{26, 40, 62};
const ButtonStyle kCancelStyle{
    .text_colour = palette::kMuted, .text_size = 12.0f, .rounding = 8.0f, .min_size = {74.0f, 28.0f}};

// A bar with no known end: a segment that travels as data arrives.
void moving_segment(ImDrawList* draw, ImVec2 min, ImVec2 max, std::uint64_t pulse, Rgb fill) {
    const float width = max.x - min.x;
    const float segment = width * 0.25f;
    const float phase = static_cast<float>((pulse / (64 * 1024)) % 64) / 64.0f;
    const float start = min.x + (width + segment) * phase - segment;
    draw->PushClipRect(min, max, true);
    draw->AddRectFilled({start, min.y}, {start + segment, max.y}, u32(fill), kBarHeight * 0.5f);
    draw->PopClipRect();
}

}  // namespace

float job_progress_height() {
    return std::max(label_size("Ag", kTextSize).y + kBarGap + kBarHeight, 28.0f);
}

bool draw_job_progress(const JobView& view, std::string_view id, float width) {
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const float height = job_progress_height();
    const auto cancel_size = button_size("Cancel", kCancelStyle);
    const float bar_width = view.can_cancel ? width - cancel_size.x - theme::kItemSpacing : width;
    const float text_height = label_size(view.stage, kTextSize).y;
    const float top = origin.y + (height - (text_height + kBarGap + kBarHeight)) * 0.5f;

    ImGui::SetCursorScreenPos({origin.x, top});
    // Greyed while the connection is lost: the bar stands still until the download continues.
    const Rgb colour = view.reconnecting ? palette::kMuted : palette::kBlue;
    label(view.stage, kTextSize, colour);
    if (!view.amount.empty()) {
        const float amount_width = label_size(view.amount, kTextSize).x;
        ImGui::SetCursorScreenPos({origin.x + bar_width - amount_width, top});
        label(view.amount, kTextSize, palette::kMuted);
    }

    auto* draw = ImGui::GetWindowDrawList();
    const ImVec2 bar_min{origin.x, top + text_height + kBarGap};
    const ImVec2 bar_max{origin.x + bar_width, bar_min.y + kBarHeight};
    draw->AddRectFilled(bar_min, bar_max, u32(kTrack), kBarHeight * 0.5f);
    if (view.fraction) {
        const float filled = bar_width * std::clamp(*view.fraction, 0.0f, 1.0f);
        if (filled > 0.5f) {
            draw->AddRectFilled(bar_min, {bar_min.x + filled, bar_max.y}, u32(colour), kBarHeight * 0.5f);
        }
    } else {
        moving_segment(draw, bar_min, bar_max, view.pulse, colour);
    }
    VORTELIN_LOG_DRAWN("progress:" + std::string(id), view.stage, bar_min, bar_max, true, false, colour,
                       kTextSize);

    bool cancel = false;
    if (view.can_cancel) {
        ImGui::SetCursorScreenPos(
            {origin.x + width - cancel_size.x, origin.y + (height - cancel_size.y) * 0.5f});
        cancel = button("Cancel", std::string(id) + "_cancel", kCancelStyle);
    }
    ImGui::SetCursorScreenPos(origin);
    ImGui::Dummy({width, height});
    return cancel;
}

}  // namespace vortelin::ui
