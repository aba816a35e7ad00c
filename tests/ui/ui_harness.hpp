#pragma once

#include <functional>
#include <string_view>

#include "app/launcher_app.hpp"
#include "support/fake_services.hpp"
#include "support/temp_folder.hpp"
#include "ui/draw_log.hpp"
#include "ui/frame.hpp"

namespace vortelin::testing {

// Runs LauncherApp frames through ImGui with no window: a real ImGui context with the launcher's
// fonts, a controllable clock, and a mouse that clicks items by their label or id.
class UiHarness {
  public:
    explicit UiHarness(LauncherApp& app);
    ~UiHarness();
    UiHarness(const UiHarness&) = delete;
    UiHarness& operator=(const UiHarness&) = delete;

    // One frame; the clock moves on by step seconds first.
    void frame(double step = 1.0 / 60.0);
    // One frame at exactly this clock reading.
    void frame_at(double time);
    // Moves the mouse to the item, presses and releases it over a few frames.
    // Fails the test (and returns false) when no such item was drawn.
    bool click(std::string_view label);
    // A double click: the second press and release follow the first a frame apart, after between
    // (which may let the first click's job finish) has run.
    bool double_click(std::string_view label, const std::function<void()>& between = {});
    // The press alone, and its release wherever the mouse is then.
    bool mouse_down(std::string_view label);
    void mouse_up();
    // Clicks a text field and puts the cursor at the end of its text, wherever the click landed,
    // so typing appends (a click in the middle of a long path would type into it).
    bool click_to_append(std::string_view label);
    void hover(std::string_view label);
    void move_mouse_away();
    // Types UTF-8 text into the focused field.
    void type(std::string_view text);
    // Tab (or Shift+Tab, steps < 0) as many times, in one frame.
    void tab(int steps = 1);
    // Presses and releases a key over two frames.
    void press(ImGuiKey key);
    // The item that shows the keyboard focus ring, if any.
    std::optional<ui::DrawnItem> focused() const;

    const ui::DrawLog& drawn() const { return ui::DrawLog::current(); }
    std::optional<ui::DrawnItem> item(std::string_view label) const { return drawn().find(label); }
    bool shows(std::string_view label) const { return drawn().shows(label); }

    double now = 100.0;
    int close_requests = 0;
    int minimise_requests = 0;

  private:
    void frame(double step, double imgui_step);
    bool point_at(std::string_view label);
    bool press_and_release(std::string_view label);

    LauncherApp& app_;
    FrameEnvironment environment_;
};

}  // namespace vortelin::testing

namespace vortelin {
// What every UI test starts from: a LauncherApp on fake services with its settings in a temporary
// folder, its start-up tasks finished, frames run by the harness.
using testing::fake_services;
using testing::finish_tasks;
using testing::TempFolder;
using testing::UiHarness;
}  // namespace vortelin
