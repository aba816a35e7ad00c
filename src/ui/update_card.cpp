#include <algorithm>
#include <string>

#include "ui/job_progress.hpp"
#include "ui/tabs.hpp"
#include "ui/widgets.hpp"
#include "update/release.hpp"

namespace vortelin::ui {
namespace {

constexpr float kTitleSize = 14.5f;
constexpr float kRunningSize = 12.0f;
const ButtonStyle kButtonStyle{
    .fill = palette::kBlue, .text_colour = palette::kWhite, .rounding = 9.0f, .min_size = {96.0f, 32.0f}};

// The left column: the title, then what is running, or while the download runs, its progress.
float text_height(bool downloading) {
    const float second = downloading ? job_progress_height() : line_height(kRunningSize);
    return line_height(kTitleSize) + ImGui::GetStyle().ItemSpacing.y + second;
}

float inner_width(float width) {
    return width - 2 * kCardMargin;
}

// After the download: what to do now, wrapped to the room the start button leaves, and where the
// file is; the button (where the file can run) on the right.
float hand_off_column(const UpdateHandOff& hand_off, float inner) {
    if (!hand_off.start_text) return inner;
    return inner - button_size(*hand_off.start_text, kButtonStyle).x - ImGui::GetStyle().ItemSpacing.x;
}

float hand_off_text_height(const UpdateHandOff& hand_off, float column) {
    return wrapped_label_height(hand_off.text, kTitleSize, column) + ImGui::GetStyle().ItemSpacing.y +
           line_height(kRunningSize);
}

void draw_hand_off(LauncherApp& app, const UpdateHandOff& hand_off, float width) {
    bool start = false;
    card("update_card", width, [&](float inner) {
        const ImVec2 top = ImGui::GetCursorScreenPos();
        const float column = hand_off_column(hand_off, inner);
        const float column_height = hand_off_text_height(hand_off, column);
        ImGui::BeginGroup();
        wrapped_label(hand_off.text, kTitleSize, palette::kWhite, column);
        fitted_label(hand_off.where, kRunningSize, palette::kMuted, column, Cut::Front);
        ImGui::EndGroup();
        if (!hand_off.start_text) return;
        const auto size = button_size(*hand_off.start_text, kButtonStyle);
        ImGui::SetCursorScreenPos(
            {top.x + inner - size.x, top.y + std::max(0.0f, (column_height - size.y) * 0.5f)});
        start = button(*hand_off.start_text, "update_start", kButtonStyle);
    });
    if (start) app.press_start_update();
}

}  // namespace

bool shows_update_card(const LauncherApp& app) {
    return app.update().card_release() || app.update().has_saved_update();
}

float update_card_height(const LauncherApp& app, float width) {
    if (const auto hand_off = app.update().hand_off()) {
        const float column = hand_off_column(*hand_off, inner_width(width));
        return card_height(std::max(hand_off_text_height(*hand_off, column), kButtonStyle.min_size.y));
    }
    if (!app.update().card_release()) return 0.0f;
    return card_height(std::max(text_height(app.update().job_view().has_value()), kButtonStyle.min_size.y));
}

void draw_update_card(LauncherApp& app, float width) {
    if (const auto hand_off = app.update().hand_off()) return draw_hand_off(app, *hand_off, width);
    const auto* release = app.update().card_release();
    if (!release) return;
    const std::string title = "Version " + release->version + " is available";
    const std::string running = "You have " + std::string(kRunningVersion);
    bool update = false;
    bool cancel = false;
    auto progress = app.update().job_view();
    card("update_card", width, [&](float inner) {
        const ImVec2 top = ImGui::GetCursorScreenPos();
        const float column_height = text_height(progress.has_value());
        auto style = kButtonStyle;
        if (!progress) {
            ImGui::BeginGroup();
            label(title, kTitleSize, palette::kWhite);
            label(running, kRunningSize, palette::kMuted);
            ImGui::EndGroup();
            const auto size = button_size("Update", style);
            ImGui::SetCursorScreenPos(
                {top.x + inner - size.x, top.y + std::max(0.0f, (column_height - size.y) * 0.5f)});
            update = button("Update", "update", style);
            return;
        }
        // While the download runs the card stays as high as it was but for the bar: the progress takes
        // the second line and the button becomes its Cancel.
        style.fill.reset();
        style.text_colour = palette::kMuted;
        style.enabled = progress->can_cancel;
        const auto size = button_size("Cancel", style);
        const float column = inner - size.x - ImGui::GetStyle().ItemSpacing.x;
        label(title, kTitleSize, palette::kWhite);
        progress->can_cancel = false;  // its Cancel is the card's button
        draw_job_progress(*progress, "update", column);
        ImGui::SetCursorScreenPos(
            {top.x + inner - size.x, top.y + std::max(0.0f, (column_height - size.y) * 0.5f)});
        cancel = button("Cancel", "update_cancel", style);
    });
    if (update) app.update().press_update();
    if (cancel) app.update().cancel();
}

}  // namespace vortelin::ui
