#include "ui/hero_banner.hpp"
#include "ui/colour.hpp"
#include "ui/job_progress.hpp"
#include "ui/tabs.hpp"
#include "ui/widgets.hpp"

namespace vortelin::ui {
namespace {

constexpr float kActionHeight = 40.0f;
constexpr float kCheckWidth = 120.0f;

void draw_action_row(LauncherApp& app, double now) {
    const float width = ImGui::GetContentRegionAvail().x;
    const auto main = app.region_main_button();
    // The click acts on the state the player saw when the row was drawn.
    const GameCheck check_when_drawn = app.game_check;
    const bool main_clicked = button(main.text, "region_main",
                                     {.fill = main.fill,
                                      .text_colour = palette::kWhite,
                                      .text_size = 14.5f,
                                      .rounding = 10.0f,
                                      .min_size = {width - kCheckWidth - ImGui::GetStyle().ItemSpacing.x, kActionHeight},
                                      .enabled = main.enabled});
    ImGui::SameLine();
    const auto check = app.check_button();
    const bool check_clicked = button(check.text, "check_game",
                                      {.rounding = 10.0f, .min_size = {kCheckWidth, kActionHeight}, .enabled = check.enabled});
    if (main_clicked) app.press_region_main_button(check_when_drawn);
    if (check_clicked) app.press_check_game(now);
}

}  // namespace

void draw_status(const LauncherApp& app) {
    if (app.status) label(app.status->text, 12.0f, colour_of(app.status->kind));
}

void draw_region_tab(LauncherApp& app, double now) {
    const float width = ImGui::GetContentRegionAvail().x;
    draw_hero_banner(app, width);
    space(14);
    if (app.update_card_release()) {
        draw_update_card(app, width);
        space(12);
    }
    card("region_folder_card", width, [&](float inner) { draw_folder_row(app, FolderVariant::Region, inner); });
    space(12);
    draw_action_row(app, now);
    // While the plugins download, their progress takes the status line's place.
    if (const auto progress = app.plugin_job_view()) {
        space(10);
        if (draw_job_progress(*progress, "plugins", width)) app.cancel_plugins();
    } else if (app.status) {
        space(10);
        draw_status(app);
    }
}

}  // namespace vortelin::ui
