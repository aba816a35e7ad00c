// The frame: tab row, delayed check, title bar buttons, banner, repaint requests.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "install/staged_install.hpp"
#include "ui/hero_banner.hpp"
#include "ui/ui_harness.hpp"

namespace vortelin {
namespace {

namespace fs = std::filesystem;

TEST(TabRow, ClickingATabClearsTheStatusEvenWhenSelected) {
    TempFolder config;
    LauncherApp app(fake_services(config.path()));
    UiHarness ui(app);
    app.set_status_for_test(StatusLine::error("old news"));
    ui.click("tab:Region");
    EXPECT_EQ(app.tab(), Tab::Region);
    EXPECT_FALSE(app.status());
    finish_tasks(app);
}

TEST(TabRow, ModsStartsOneGuestCatalogFetchAtATime) {
    TempFolder config;
    auto services = fake_services(config.path());
    std::atomic<int> fetches{0};
    std::promise<void> gate;
    services.jobs.fetch_catalog = [&, released = gate.get_future().share()](std::optional<std::string> token,
                                                                            bool refresh,
                                                                            JobControl&) -> CatalogOutcome {
        ++fetches;
        EXPECT_FALSE(token);
        EXPECT_FALSE(refresh);
        released.wait();
        return Catalog{};
    };
    LauncherApp app(std::move(services));
    UiHarness ui(app);
    ui.click("tab:Mods");
    EXPECT_TRUE(ui.shows("Loading catalog..."));
    ui.click("tab:Mods");
    gate.set_value();
    finish_tasks(app);
    EXPECT_EQ(fetches.load(), 1);
    ASSERT_TRUE(app.account().catalog_mods());
    // Loaded now: another click on the tab fetches nothing.
    ui.click("tab:Mods");
    EXPECT_FALSE(app.account().catalog_loading());
    EXPECT_EQ(fetches.load(), 1);
}

TEST(DelayedCheck, RunsOnlyAfterMoreThanSevenTenthsOfASecond) {
    TempFolder config;
    TempFolder empty_game;
    LauncherApp app(fake_services(config.path()));
    app.folder().type_text(empty_game.path().string());
    UiHarness ui(app);
    ui.frame_at(0.0);
    app.set_status_for_test(StatusLine::ok("something earlier"));
    app.folder().press_check_game(0.0);
    EXPECT_FALSE(app.status());  // cleared at once

    ui.frame_at(0.7);  // exactly 0.7 s: not yet
    EXPECT_TRUE(app.folder().check_due());
    ASSERT_TRUE(app.check_due());  // the window wakes for it without input
    EXPECT_GT(*app.check_due(), 0.7);
    ASSERT_TRUE(ui.item("check_game"));
    EXPECT_EQ(ui.item("check_game")->label, "Checking...");
    EXPECT_FALSE(ui.item("check_game")->enabled);

    ui.frame_at(0.71);
    EXPECT_FALSE(app.folder().check_due());
    ASSERT_TRUE(app.status());
    EXPECT_EQ(app.status()->text, "Among Us.exe not found in this folder");
    EXPECT_EQ(app.status()->kind, StatusKind::Error);
    finish_tasks(app);
}

TEST(TitleBar, ButtonsAskTheWindowToCloseAndMinimise) {
    TempFolder config;
    LauncherApp app(fake_services(config.path()));
    UiHarness ui(app);
    ui.click("##title_minimise");
    EXPECT_EQ(ui.minimise_requests, 1);
    EXPECT_EQ(ui.close_requests, 0);
    ui.click("##title_close");
    EXPECT_EQ(ui.close_requests, 1);
    // The drag area leaves both buttons alone.
    ui.click("##title_drag");
    EXPECT_EQ(ui.close_requests, 1);
    EXPECT_EQ(ui.minimise_requests, 1);
    finish_tasks(app);
}

// A mod job that is moving the player's files when the window is closed: the window stays, with
// the close button saying it is finishing, until the move step ends; a job that is only
// downloading is let go at once.
TEST(TitleBar, ClosingWaitsForAMoveStepToEnd) {
    TempFolder config;
    LauncherApp app(fake_services(config.path()));
    std::promise<void> moving;
    std::promise<void> gate;
    auto released = gate.get_future().share();
    app.mods().start_job_body("mod", [&moving, released](JobControl& control) -> Outcome<ModJobDone> {
        const auto must_finish = MustFinish::begin(&control);
        moving.set_value();
        released.wait();
        return ModInstalled{{"a.dll"}, "folder", std::nullopt};
    });
    moving.get_future().wait();
    UiHarness ui(app);
    ui.hover("##title_close");
    ASSERT_TRUE(ui.item("##title_close_tooltip"));
    EXPECT_EQ(ui.item("##title_close_tooltip")->label, "Closing waits until the files are in place");

    ui.click("##title_close");
    EXPECT_EQ(ui.close_requests, 1);
    EXPECT_TRUE(app.close_requested());
    EXPECT_FALSE(app.ready_to_close());
    ui.frame();
    EXPECT_EQ(ui.item("##title_close")->label, "Closing...");
    EXPECT_EQ(app.close_button(), (CloseButtonLook{true, "Closing once the files are in place..."}));

    gate.set_value();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!app.ready_to_close() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(app.ready_to_close());
    finish_tasks(app);
}

TEST(TitleBar, ClosingLetsADownloadGoAndNoMoveStepBeginsAfterIt) {
    TempFolder config;
    LauncherApp app(fake_services(config.path()));
    std::promise<void> downloading;
    std::promise<bool> began;
    app.mods().start_job_body("mod", [&](JobControl& control) -> Outcome<ModJobDone> {
        downloading.set_value();
        while (!control.cancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // The download noticed the cancel too late and would go on to move files.
        began.set_value(MustFinish::begin(&control).has_value());
        return Failure(std::string(kCancelled));
    });
    downloading.get_future().wait();
    app.request_close();
    EXPECT_TRUE(app.ready_to_close());
    EXPECT_FALSE(began.get_future().get());
    finish_tasks(app);
}

// Closed while an Install + game is saving its files: the exit waits for the cancelled job, and
// the game copy's folder it made goes with its staging folder.
TEST(TitleBar, ClosingDuringAnInstallLeavesNoGameCopyFolderBehind) {
    TempFolder config;
    TempFolder game;
    LauncherApp app(fake_services(config.path()));
    const auto copy = game / "2021.4.12-Mod-1.0";
    std::promise<void> saving;
    app.mods().start_job_body("mod", [&](JobControl& control) -> Outcome<ModJobDone> {
        auto install = StagedInstall::begin(copy, config.path(), &control);
        if (!install) return Failure(std::move(install.error()));
        control.begin(JobStage::Flushing, "Among Us 2021.4.12");
        saving.set_value();
        while (!control.cancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Noticing the cancel takes the saving a moment: the exit must not be gone by then.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return Failure(std::string(kCancelled));
    });
    saving.get_future().wait();
    ASSERT_TRUE(fs::exists(copy));
    app.request_close();
    EXPECT_TRUE(app.ready_to_close());
    app.end_jobs_at_exit();
    EXPECT_FALSE(fs::exists(copy));
}

TEST(HeroBanner, CoversTheBannerWithTheMiddleBand) {
    // 1774 x 887 in 716 x 132: full width; the middle 132 of 358 scaled rows.
    const auto uv = cover_uv(716, 132, 1774, 887);
    EXPECT_FLOAT_EQ(uv.u0, 0.0f);
    EXPECT_FLOAT_EQ(uv.u1, 1.0f);
    const float shown = 132.0f / (887.0f * 716.0f / 1774.0f);
    EXPECT_NEAR(uv.v1 - uv.v0, shown, 1e-6);
    EXPECT_NEAR(uv.v0, (1 - shown) / 2, 1e-6);
    // A tall picture is cut at the sides instead.
    const auto tall = cover_uv(716, 132, 100, 1000);
    EXPECT_FLOAT_EQ(tall.u0, 0.0f);
    EXPECT_NEAR(tall.v1 - tall.v0, 132.0f / (1000.0f * 7.16f), 1e-6);
}

TEST(HeroBanner, TextureIsMadeInTheFirstFrameOnEitherTab) {
    TempFolder config;
    LauncherApp app(fake_services(config.path()));
    app.show_tab_for_test(Tab::Mods);
    UiHarness ui(app);
    ui.frame();
    ASSERT_TRUE(app.hero_texture());
    EXPECT_GT(app.hero_texture()->width, app.hero_texture()->height);  // a landscape picture
    EXPECT_FALSE(ui.shows("Vortelin Private"));
    app.show_tab_for_test(Tab::Region);
    ui.frame();
    EXPECT_TRUE(ui.shows("Vortelin Private"));
    EXPECT_TRUE(ui.shows("Private community server"));
    finish_tasks(app);
}

}  // namespace
}  // namespace vortelin
