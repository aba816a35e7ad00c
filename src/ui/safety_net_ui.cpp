#include "ui/safety_net_ui.hpp"

#include <imgui.h>

#include <algorithm>

#include "ui/job_progress.hpp"
#include "ui/widgets.hpp"

namespace vortelin::ui {
namespace {

constexpr float kStateSize = 13.0f;
constexpr float kLineSize = 11.0f;
constexpr float kCheckButtonHeight = 28.0f;
const ButtonStyle kSmallButton{.text_size = 11.5f, .rounding = 7.0f, .min_size = {64.0f, 20.0f}};

}  // namespace

bool draw_mods_toggle(const LauncherApp& app, float height) {
    const auto toggle = app.mods().mods_toggle();
    const bool clicked =
        button(toggle.text, "mods_toggle",
               {.fill = app.mods().shows_mods_off() ? std::optional(palette::kAmber) : std::nullopt,
                .text_colour = app.mods().shows_mods_off() ? palette::kPanel : palette::kText,
                .text_size = 12.5f,
                .rounding = 10.0f,
                .min_size = {kModsToggleWidth, height},
                .enabled = toggle.enabled});
    if (!toggle.enabled) tooltip_on_hover(toggle.reason);
    return clicked;
}

float draw_mods_off_mark(const LauncherApp& app, float state_right) {
    if (!app.mods().shows_mods_off()) return state_right;
    const float y = ImGui::GetItemRectMin().y;
    ImGui::SetCursorScreenPos({state_right, y});
    label("  \u00B7  ", kStateSize, palette::kMuted);
    ImGui::SetCursorScreenPos({ImGui::GetItemRectMax().x, y});
    label("Mods off", kStateSize, palette::kAmber);
    return ImGui::GetItemRectMax().x;
}

float file_check_bar_height() {
    return std::max(kCheckButtonHeight, job_progress_height());
}

void draw_file_check_bar(LauncherApp& app, float width) {
    if (const auto progress = app.mods().check_view()) {
        if (draw_job_progress(*progress, "file_check", width)) app.mods().cancel_check();
        return;
    }
    const auto check = app.mods().check_files_button();
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    const ButtonStyle style{
        .rounding = 8.0f, .min_size = {96.0f, kCheckButtonHeight}, .enabled = check.enabled};
    const float button_width = button_size(check.text, style).x;
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos({at.x, at.y + (style.min_size.y - line_height(12.0f)) * 0.5f});
    fitted_label("Compare the installed mods with what was installed", 12.0f, palette::kMuted,
                 width - button_width - spacing);
    ImGui::SetCursorScreenPos({at.x + width - button_width, at.y});
    if (button(check.text, "check_files", style)) app.mods().press_check_files();
    if (!check.enabled) tooltip_on_hover(check.reason);
}

bool draw_file_check_line(const LauncherApp& app, const CatalogMod& mod, const InstalledMods& installed,
                          std::string_view id) {
    const auto line = app.mods().file_check_line(mod.id);
    if (!line) return false;
    const float y = ImGui::GetCursorScreenPos().y;
    const float left = ImGui::GetCursorScreenPos().x;
    label("Files:", kLineSize, palette::kMuted);
    ImGui::SameLine();
    label(line->text, kLineSize, line->colour);
    if (!line->repairable) return false;
    const auto repair = app.mods().repair_button(mod, installed);
    ImGui::SameLine();
    ImGui::SetCursorScreenPos(
        {ImGui::GetCursorScreenPos().x, y - (kSmallButton.min_size.y - kLineSize) * 0.5f});
    auto style = kSmallButton;
    style.enabled = repair.enabled;
    const bool clicked = button(repair.text, "mod_repair_" + std::string(id), style);
    if (!repair.enabled) tooltip_on_hover(repair.reason);
    // Which files, under the line (wrapped at the card's text column).
    if (!line->which.empty()) {
        ImGui::SetCursorScreenPos({left, ImGui::GetItemRectMax().y + ImGui::GetStyle().ItemSpacing.y * 0.5f});
        label(line->which, kLineSize, palette::kMuted);
    }
    return clicked;
}

}  // namespace vortelin::ui
