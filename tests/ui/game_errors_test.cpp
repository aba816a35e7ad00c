// After a game Play started ends, the status line names the mod its loader's log blames.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <mutex>

#include "support/files.hpp"
#include "support/game_files.hpp"
#include "ui/ui_harness.hpp"

namespace vortelin {
namespace {

namespace fs = std::filesystem;

// Plays out a whole game against a fake launcher: Play is pressed, the game appears among the
// running programs, then vanishes, and the status line is checked against the loader log in the
// temporary game folder. make_app writes the log and the record of installed mods before the app
// exists, and its running_games hook returns whatever set_running stored last. That list is shared
// with the app, so both sides take the mutex. The hook keeps a pointer to the fixture, so an app
// must not outlive the test that made it.
struct PlayedGame : ::testing::Test {
    LauncherApp make_app(std::string_view log) {
        testing::write_game(steam);
        steam.write(
            "BepInEx/vortelin-installed.json",
            R"({"town-of-us": ["BepInEx/plugins/TownOfUs.dll"], "reactor": ["BepInEx/plugins/Reactor.dll"]})");
        if (!log.empty()) steam.write("BepInEx/LogOutput.log", log);
        auto services = fake_services(config.path());
        services.jobs.find_games = [folder = steam.path().string()] {
            return std::vector<FoundGame>{{folder, GameSource::Steam}};
        };
        services.start_play = [](const PlayDecision&) -> Outcome<void> { return {}; };
        services.running_games = [this] {
            std::lock_guard lock(mutex);
            return running;
        };
        return LauncherApp(std::move(services));
    }
    void set_running(std::vector<fs::path> programs) {
        std::lock_guard lock(mutex);
        running = std::move(programs);
    }
    // Frames a second apart, as the window's looks at the running games come, until done holds.
    static bool frames_until(UiHarness& ui, LauncherApp& app, const std::function<bool()>& done) {
        // The limit is 20 seconds of real time, while each frame passes a second of UI time, so
        // many looks at the running games fit well inside it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            ui.frame(1.0);
            app.poll_tasks();
        }
        ui.frame();
        return true;
    }
    // Play, the game seen running, then ended.
    void play_and_end(UiHarness& ui, LauncherApp& app) {
        ui.click("region_found_0");
        ui.frame();
        ASSERT_TRUE(ui.click("play"));
        finish_tasks(app);
        set_running({steam / "Among Us.exe"});
        // The app has to notice the game before the list is emptied again, or there would be no
        // end to react to; Play going disabled shows that it did. A failed ASSERT here leaves only
        // this helper, not the calling test.
        ASSERT_TRUE(frames_until(ui, app, [&] { return !app.folder().play_button().enabled; }));
        EXPECT_FALSE(ui.shows("Among Us ended with errors from Town of Us"));
        set_running({});
        ASSERT_TRUE(frames_until(ui, app, [&] { return app.folder().play_button().enabled; }));
        finish_tasks(app);
        ui.frame();
    }

    TempFolder config;
    TempFolder steam;
    std::mutex mutex;
    std::vector<fs::path> running;
};

std::string fixture_log() {
    return read_text_file(fs::path(VORTELIN_TEST_DATA) / "bepinex/LogOutput.log").value();
}

TEST_F(PlayedGame, AnExceptionInTheLogNamesTheModByItsCatalogName) {
    auto app = make_app(fixture_log());
    // The installed record ties TownOfUs.dll to the id town-of-us, and this entry turns the id
    // into the name the status line is expected to show.
    app.account().set_catalog_mods_for_test(
        std::vector<CatalogMod>{{.id = "town-of-us", .name = "Town of Us"}});
    finish_tasks(app);
    UiHarness ui(app);
    ui.frame();
    play_and_end(ui, app);
    EXPECT_EQ(app.status(), StatusLine::error("Among Us ended with errors from Town of Us"));
    EXPECT_TRUE(ui.shows("Among Us ended with errors from Town of Us"));
}

// The line says what the log shows: without errors from a plugin, Play's own line stays.
TEST_F(PlayedGame, ACleanLogNamesNobody) {
    // Three near misses: a plain message, a warning from a plugin, and an error that comes from
    // BepInEx itself.
    auto app = make_app(
        "[Message:   BepInEx] Chainloader startup complete\n"
        "[Warning:TownOfUs] Could not find a config value\n"
        "[Error  :   BepInEx] Error loading [Broken 1.0.0]\n");
    finish_tasks(app);
    UiHarness ui(app);
    ui.frame();
    play_and_end(ui, app);
    EXPECT_EQ(app.status(), StatusLine::ok("Starting Among Us through Steam..."));
    EXPECT_TRUE(ui.shows("Starting Among Us through Steam..."));
}

TEST_F(PlayedGame, NoLogNamesNobody) {
    // An empty text makes make_app write no log file at all, so this covers a missing file, not an
    // empty one.
    auto app = make_app("");
    finish_tasks(app);
    UiHarness ui(app);
    ui.frame();
    play_and_end(ui, app);
    EXPECT_EQ(app.status(), StatusLine::ok("Starting Among Us through Steam..."));
}

}  // namespace
}  // namespace vortelin
