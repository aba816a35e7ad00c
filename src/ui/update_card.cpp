#include <string>

#include "ui/job_progress.hpp"
#include "ui/tabs.hpp"
#include "ui/widgets.hpp"
#include "update/release.hpp"

namespace vortelin::ui {

void draw_update_card(LauncherApp& app, float width) {
    const auto* release = app.update_card_release();
    if (!release) return;
    const std::string title = "Version " + release->version + " is available";
    const std::string running = "You have " + std::string(kRunningVersion);
    bool update = false;
    bool cancel = false;
    const auto progress = app.update_job_view();
    card("update_card", width, [&](float inner) {
        const ImVec2 top = ImGui::GetCursorScreenPos();
        ImGui::BeginGroup();
        label(title, 14.5f, palette::kWhite);
        label(running, 12.0f, palette::kMuted);
        ImGui::EndGroup();
        const float text_height = ImGui::GetItemRectSize().y;

        // A download in progress keeps the button but refuses presses.
        const bool downloading = app.release_download_task.has_value();
        const ButtonStyle style{.fill = palette::kBlue,
                                .text_colour = palette::kWhite,
                                .rounding = 9.0f,
                                .min_size = {96.0f, 32.0f},
                                .enabled = !downloading};
        const char* text = downloading ? "Downloading..." : "Update";
        const auto size = button_size(text, style);
        ImGui::SetCursorScreenPos({top.x + inner - size.x, top.y + std::max(0.0f, (text_height - size.y) * 0.5f)});
        update = button(text, "update", style);
        if (progress) {
            ImGui::SetCursorScreenPos({top.x, top.y + std::max(text_height, size.y)});
            space(10);
            cancel = draw_job_progress(*progress, "update", inner);
        }
    });
    if (update) app.press_update();
    if (cancel) app.cancel_update();
}

}  // namespace vortelin::ui
