#include "ui/frame.hpp"

#include <imgui.h>

#include "ui/colour.hpp"
#include "ui/draw_log.hpp"
#include "ui/hero_banner.hpp"
#include "ui/keyboard_focus.hpp"
#include "ui/tab_row.hpp"
#include "ui/tabs.hpp"
#include "ui/theme.hpp"
#include "ui/title_bar.hpp"
#include "ui/widgets.hpp"

namespace vortelin {
namespace {

constexpr ImGuiWindowFlags kPanelFlags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                         ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoScrollbar |
                                         ImGuiWindowFlags_NoScrollWithMouse |
                                         ImGuiWindowFlags_NoBringToFrontOnFocus;

void draw_central_panel(LauncherApp& app, const FrameEnvironment& environment, ImVec2 at, ImVec2 size) {
    ImGui::SetNextWindowPos(at);
    ImGui::SetNextWindowSize(size);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {22.0f, 18.0f});
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ui::vec4(palette::kPanel));
    ImGui::Begin("##central_panel", nullptr, kPanelFlags);
    ImGui::PopStyleColor();
    ImGui::PopStyleVar();

    draw_tab_row(app);
    ui::space(14.0f);
    if (app.tab() == Tab::Region) {
        // The tab makes itself fit (the banner gives up height); should it ever not, it scrolls
        // rather than hiding its buttons below the edge.
        ImGui::BeginChild("##region_body", {0, 0}, false);
        ui::draw_region_tab(app, environment.now);
        ImGui::EndChild();
    } else {
        ui::draw_mods_tab(app);
    }
    ImGui::End();
}

// Escape cancels what runs, as the job's Cancel would, wherever that is drawn.
void cancel_on_escape(LauncherApp& app) {
    if (!ui::escape_pressed()) return;
    const auto cancellable = [](const std::optional<JobView>& view) { return view && view->can_cancel; };
    if (cancellable(app.region().job_view())) app.region().cancel_plugins();
    if (cancellable(app.update().job_view())) app.update().cancel();
    if (cancellable(app.mods().job_view())) app.mods().cancel_job();
    if (cancellable(app.sets().job_view())) app.sets().cancel_job();
    if (app.account().account_area().waiting) app.account().cancel_sign_in();
}

}  // namespace

void update_frame(LauncherApp& app, const FrameEnvironment& environment) {
    VORTELIN_CLEAR_DRAW_LOG();
    ui::KeyboardFocus::current().begin_frame(environment.tab_steps);
    apply_theme();
    if (!app.hero_texture()) load_hero_texture(app, environment.make_texture, environment.hero_picture);
    cancel_on_escape(app);

    const ImVec2 display = ImGui::GetIO().DisplaySize;
    draw_title_bar(environment.window, app.close_button(), {0, 0}, {display.x, theme::kTitleBarHeight});
    draw_central_panel(app, environment, {0, theme::kTitleBarHeight},
                       {display.x, display.y - theme::kTitleBarHeight});
    app.frame_drawn();
    // The player started the downloaded version, which takes over from this one.
    if (app.handed_over() && environment.window.close) environment.window.close();
}

}  // namespace vortelin
