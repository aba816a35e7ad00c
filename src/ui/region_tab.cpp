#include <algorithm>

#include "ui/colour.hpp"
#include "ui/game_errors_buttons.hpp"
#include "ui/hero_banner.hpp"
#include "ui/job_progress.hpp"
#include "ui/safety_net_ui.hpp"
#include "ui/tabs.hpp"
#include "ui/widgets.hpp"

namespace vortelin::ui {
namespace {

constexpr float kActionHeight = 40.0f;
constexpr float kCheckWidth = 120.0f;
constexpr float kPlayWidth = 104.0f;
constexpr float kStatusSize = 12.0f;
// Gaps below the banner, the update card and the folder card, and above the status line.
constexpr float kBannerGap = 14.0f;
constexpr float kCardGap = 12.0f;
constexpr float kStatusGap = 10.0f;
// Lower than this the banner would only be a stripe: it then keeps this much and the tab scrolls.
constexpr float kLowestBanner = 36.0f;

void draw_action_row(LauncherApp& app, double now) {
    const float width = ImGui::GetContentRegionAvail().x;
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    const auto main = app.region().main_button();
    // The click acts on the state the player saw when the row was drawn.
    const GameCheck check_when_drawn = app.folder().current_check();
    const bool main_clicked = button(
        main.text, "region_main",
        {.fill = main.fill,
         .text_colour = palette::kWhite,
         .text_size = 14.5f,
         .rounding = 10.0f,
         .min_size = {width - kCheckWidth - kPlayWidth - kModsToggleWidth - 3 * spacing, kActionHeight},
         .enabled = main.enabled});
    ImGui::SameLine();
    // Left of Play, so Play and "Check game" keep their places.
    const bool toggle_clicked = draw_mods_toggle(app, kActionHeight);
    ImGui::SameLine();
    const auto play = app.play().play_button();
    const bool play_clicked = button(play.text, "play",
                                     {.fill = play.fill,
                                      .text_colour = palette::kWhite,
                                      .text_size = 14.5f,
                                      .rounding = 10.0f,
                                      .min_size = {kPlayWidth, kActionHeight},
                                      .enabled = play.enabled});
    if (!play.enabled) tooltip_on_hover(app.play().play_decision().reason);
    ImGui::SameLine();
    const auto check = app.folder_row().check_button();
    const bool check_clicked =
        button(check.text, "check_game",
               {.rounding = 10.0f, .min_size = {kCheckWidth, kActionHeight}, .enabled = check.enabled});
    if (main_clicked) app.region().press_main_button(check_when_drawn);
    if (play_clicked) app.play().press_play();
    if (toggle_clicked) app.mods().press_mods_toggle();
    if (check_clicked) app.folder_row().press_check_game(now);
}

// The lines under the action row: the plugins' progress while they download; else the status, and
// why Play is disabled under it. Always as high as the progress, so nothing moves when it comes.
float status_area_height(const LauncherApp&) {
    return job_progress_height();
}

void draw_status_area(LauncherApp& app, float width) {
    if (const auto progress = app.region().job_view()) {
        if (draw_job_progress(*progress, "plugins", width)) app.region().cancel_plugins();
        return;
    }
    const ImVec2 top = ImGui::GetCursorScreenPos();
    const auto play = app.play().play_decision();
    // The line naming the mod behind a game's errors has its buttons at its right end.
    const auto offer = app.game_errors_offer();
    const float buttons = offer ? game_errors_buttons_width(*offer) + ImGui::GetStyle().ItemSpacing.x : 0.0f;
    const float text_width = std::max(width - buttons, 40.0f);
    if (app.status()) {
        fitted_label(app.status()->text, kStatusSize, colour_of(app.status()->kind), text_width);
        if (offer) {
            ImGui::SetCursorScreenPos({top.x + width - buttons + ImGui::GetStyle().ItemSpacing.x, top.y});
            draw_game_errors_buttons(app, *offer);
        }
        ImGui::SetCursorScreenPos({top.x, top.y + job_progress_height() - line_height(kStatusSize)});
    }
    if (!play.reason.empty()) fitted_label("Play: " + play.reason, kStatusSize, palette::kMuted, text_width);
}

// The banner gives up height so that everything below it fits: the update card, the folder card
// (taller while it offers copies of the game), the action row and the status line stay in view.
float banner_height(const LauncherApp& app, float width, float available) {
    const float spacing = ImGui::GetStyle().ItemSpacing.y;
    float below = spacing + kBannerGap;
    if (shows_update_card(app)) below += update_card_height(app, width) + spacing + kCardGap;
    below += folder_card_height(app, FolderVariant::Region) + spacing + kCardGap;
    below += kActionHeight + spacing + kStatusGap + status_area_height(app);
    // ImGui puts items on whole pixels; a pixel or two to spare keeps the tab from scrolling.
    constexpr float kRounding = 2.0f;
    return std::clamp(available - below - kRounding, kLowestBanner, kHeroHeight);
}

// Where the folder stands against the community's set, at the banner's right end: it takes no room
// from the rows below.
void draw_set_line(LauncherApp& app, ImVec2 banner, float width, float height) {
    constexpr float kSize = 12.5f;
    constexpr float kInset = 18.0f;
    const auto line = app.sets().region_line();
    if (!line) return;
    const ImVec2 after = ImGui::GetCursorScreenPos();
    // Right of the banner's title and subtitle, which a low banner puts on one line.
    const float room = std::max(60.0f, width - hero_text_right(height) - 2 * kInset);
    const float shown = label_size(fitted_text(line->text, kSize, room), kSize).x;
    const float y = height >= kHeroTwoLineHeight ? banner.y + height - kInset - kSize
                                                 : banner.y + (height - kSize) * 0.5f;
    ImGui::SetCursorScreenPos({banner.x + width - kInset - shown, y});
    fitted_label(line->text, kSize, line->colour, room);
    ImGui::SetCursorScreenPos(after);
}

}  // namespace

void draw_region_tab(LauncherApp& app, double now) {
    const float width = ImGui::GetContentRegionAvail().x;
    const ImVec2 banner = ImGui::GetCursorScreenPos();
    const float banner_tall = banner_height(app, width, ImGui::GetContentRegionAvail().y);
    draw_hero_banner(app, width, banner_tall);
    draw_set_line(app, banner, width, banner_tall);
    space(kBannerGap);
    if (shows_update_card(app)) {
        draw_update_card(app, width);
        space(kCardGap);
    }
    card("region_folder_card", width,
         [&](float inner) { draw_folder_row(app, FolderVariant::Region, inner); });
    space(kCardGap);
    draw_action_row(app, now);
    space(kStatusGap);
    draw_status_area(app, width);
}

}  // namespace vortelin::ui
