// The keyboard: Tab and Shift+Tab through the tabs, fields and buttons in reading order, Enter and
// Space on the focused one, the ring, Escape on a running job, typing into a field reached by Tab.
#include "ui/keyboard_focus.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "ui/ui_harness.hpp"

namespace vortelin {
namespace {

// The id of the item with the ring.
std::string focused_id(const UiHarness& ui) {
    const auto focused = ui.focused();
    return focused ? focused->id : "(none)";
}

// The ids the ring visits, one Tab (or Shift+Tab) at a time.
std::vector<std::string> walk(UiHarness& ui, int presses, int step) {
    std::vector<std::string> visited;
    for (int i = 0; i < presses; ++i) {
        ui.tab(step);
        visited.push_back(focused_id(ui));
    }
    return visited;
}

TEST(Keyboard, TabWalksTheRegionTabInReadingOrderAndWraps) {
    TempFolder config;
    LauncherApp app(fake_services(config.path()));
    app.folder().set_check_for_test(GameCheck::ReadyToInstall);
    app.folder().set_version_for_test(GameVersion::V2021_4_12);
    UiHarness ui(app);
    ui.frame();
    EXPECT_FALSE(ui.focused());  // no ring before the keyboard is used

    // Reading order: the title bar's minimise and close, the tabs, the report's buttons, the
    // account area, the folder row, the action row. Play is disabled (not a Steam copy): no stop.
    const std::vector<std::string> order = {
        "##title_minimise", "##title_close", "tab:Region",    "tab:Mods",    "copy_report", "open_log_folder",
        "sign_in",          "region_folder", "region_browse", "region_main", "check_game"};
    auto forward = walk(ui, static_cast<int>(order.size()) + 1, 1);
    EXPECT_EQ(std::vector<std::string>(forward.begin(), forward.end() - 1), order);
    EXPECT_EQ(forward.back(), order.front());

    auto backward = walk(ui, 2, -1);
    EXPECT_EQ(backward, (std::vector<std::string>{order.back(), order[order.size() - 2]}));
    finish_tasks(app);
}

TEST(Keyboard, EnterAndSpacePressTheFocusedButtonOnly) {
    TempFolder config;
    LauncherApp app(fake_services(config.path()));
    app.folder().type_text(config.path().string());
    UiHarness ui(app);
    ui.frame();
    // Enter with nothing focused presses nothing.
    ui.press(ImGuiKey_Enter);
    EXPECT_FALSE(app.check_due());

    ui.tab(-1);  // from the end: "Check game"
    ASSERT_EQ(focused_id(ui), "check_game");
    ui.press(ImGuiKey_Enter);
    EXPECT_TRUE(app.check_due());

    ui.tab(-6);  // back past Browse, the field, Sign in and the report's buttons to the "Mods" tab
    ASSERT_EQ(focused_id(ui), "tab:Mods");
    ui.press(ImGuiKey_Space);
    EXPECT_EQ(app.tab(), Tab::Mods);
    finish_tasks(app);
}

TEST(Keyboard, AClickTakesTheFocusWithoutTheRing) {
    TempFolder config;
    LauncherApp app(fake_services(config.path()));
    UiHarness ui(app);
    ui.frame();
    ui.tab(3);
    EXPECT_EQ(focused_id(ui), "tab:Region");

    // A click takes the focus without the ring; Tab then goes on from the clicked item.
    ui.click("tab:Mods");
    EXPECT_FALSE(ui.focused());
    ui.tab();
    EXPECT_EQ(focused_id(ui), "copy_report");
    finish_tasks(app);
}

TEST(Keyboard, TabIntoTheFolderFieldTypesThereAndTabOutLetsGo) {
    TempFolder config;
    LauncherApp app(fake_services(config.path()));
    app.folder().type_text("C:\\Games");
    UiHarness ui(app);
    ui.frame();
    ui.tab(8);  // minimise, close, Region, Mods, the report's two, Sign in, the field
    ASSERT_EQ(focused_id(ui), "region_folder");
    ui.frame();  // the field takes the keyboard, its text selected as Windows does: typing replaces it
    ui.type("D:\\Among Us");
    EXPECT_EQ(app.folder().text(), "D:\\Among Us");
    // Space goes into the text, not to a button.
    ui.press(ImGuiKey_Space);
    EXPECT_FALSE(app.check_due());

    ui.tab();
    EXPECT_EQ(focused_id(ui), "region_browse");
    ui.type("x");
    EXPECT_EQ(app.folder().text(), "D:\\Among Us");
    finish_tasks(app);
}

TEST(Keyboard, EscapeCancelsTheRunningJob) {
    TempFolder config;
    auto services = fake_services(config.path());
    services.jobs.fetch_plugins = [](std::filesystem::path, std::string,
                                     JobControl& control) -> Outcome<PluginDownload> {
        while (!control.cancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return Failure("Cancelled");
    };
    LauncherApp app(std::move(services));
    app.folder().set_check_for_test(GameCheck::ReadyToInstall);
    app.folder().set_version_for_test(GameVersion::V2021_4_12);
    UiHarness ui(app);
    ui.click("region_main");
    ASSERT_TRUE(app.folder().downloading_plugins());
    ui.press(ImGuiKey_Escape);
    finish_tasks(app);
    ASSERT_TRUE(app.status());
    EXPECT_EQ(*app.status(), StatusLine::error("Cancelled"));
}

TEST(Keyboard, EnterOnTheTitleBarsButtonsMinimisesAndCloses) {
    TempFolder config;
    LauncherApp app(fake_services(config.path()));
    UiHarness ui(app);
    ui.frame();
    ui.tab();
    ASSERT_EQ(focused_id(ui), "##title_minimise");
    ui.press(ImGuiKey_Enter);
    EXPECT_EQ(ui.minimise_requests, 1);
    ui.tab();
    ASSERT_EQ(focused_id(ui), "##title_close");
    ui.press(ImGuiKey_Space);
    EXPECT_EQ(ui.close_requests, 1);
    finish_tasks(app);
}

}  // namespace
}  // namespace vortelin
