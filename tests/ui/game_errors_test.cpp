// After a game Play started ends, the status line names the mod its loader's log blames.
#include <gtest/gtest.h>
#include <imgui.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <mutex>

#include "mods/install_times.hpp"
#include "mods/kept_packages.hpp"
#include "mods/known_mods.hpp"
#include "mods/mod_versions.hpp"
#include "support/files.hpp"
#include "support/game_files.hpp"
#include "support/test_bytes.hpp"
#include "support/zip_builder.hpp"
#include "ui/ui_harness.hpp"

namespace vortelin {
namespace {

namespace fs = std::filesystem;
using testing::digest_of;
using testing::ZipBuilder;

struct PlayedGame : ::testing::Test {
    Services played_services(std::string_view log) {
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
        return services;
    }
    LauncherApp make_app(std::string_view log) { return LauncherApp(played_services(log)); }
    void set_running(std::vector<fs::path> programs) {
        std::lock_guard lock(mutex);
        running = std::move(programs);
    }
    // Frames a second apart, as the window's looks at the running games come, until done holds.
    static bool frames_until(UiHarness& ui, LauncherApp& app, const std::function<bool()>& done) {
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
    auto app = make_app("");
    finish_tasks(app);
    UiHarness ui(app);
    ui.frame();
    play_and_end(ui, app);
    EXPECT_EQ(app.status(), StatusLine::ok("Starting Among Us through Steam..."));
}

// Town of Us 5.0.1 updated two hours before the game ended from 5.0.0, whose verified package the
// download cache keeps; the mod job is the real one.
struct UpdatedThenPlayed : PlayedGame {
    Services updated_services(bool previous_kept = true) {
        steam.write("BepInEx/plugins/TownOfUs.dll", "town of us 5.0.1");
        steam.write("BepInEx/vortelin-versions.json", R"({"town-of-us": "5.0.1"})");
        steam.write("BepInEx/vortelin-install-times.json", R"({"town-of-us": {"at": )" +
                                                               std::to_string(kClock - 2 * 3600 - 60) +
                                                               R"(, "change": "updated"}})");
        const auto package = ZipBuilder().file("BepInEx/plugins/TownOfUs.dll", "town of us 5.0.0").build();
        const auto keep = [&](const std::string& version, const std::string& bytes) {
            KeptPackage kept{version, digest_of(bytes), "files/town-of-us-" + version + ".zip", {}};
            kept.name = copy_for_keeping(cache(), "town-of-us", kept, config.write("package", bytes)).value();
            remember_kept_package(cache(), "town-of-us", kept, false);
        };
        if (previous_kept) keep("5.0.0", package);
        keep("5.0.1", "not looked at");
        auto services = played_services(fixture_log());
        services.download_cache = cache();
        services.jobs.mod_job = [](ModJob job, JobControl& control) {
            return run_mod_job("http://127.0.0.1:9", job, control);
        };
        return services;
    }
    static void give_catalog(LauncherApp& app) {
        app.account().set_catalog_mods_for_test(
            std::vector<CatalogMod>{{.id = "town-of-us",
                                     .name = "Town of Us",
                                     .version = "5.0.1",
                                     .file = "files/town-of-us-5.0.1.zip"}});
        finish_tasks(app);
    }
    fs::path cache() const { return config / "downloads"; }

    static constexpr std::int64_t kClock = 1700000000;  // the fake services' clock
    static constexpr std::string_view kLine =
        "Among Us ended with errors from Town of Us (updated 2 hours ago)";
};

// Beside the line, on either tab: "Roll back to 5.0.0" and "Copy report", whose report says how
// the run ended.
TEST_F(UpdatedThenPlayed, TheLineOffersRollBackAndCopyReport) {
    LauncherApp app(updated_services());
    give_catalog(app);
    UiHarness ui(app);
    ui.frame();
    EXPECT_FALSE(ui.item("game_errors_copy_report"));
    play_and_end(ui, app);
    EXPECT_EQ(app.status(), StatusLine::error(std::string(kLine)));
    for (const auto tab : {Tab::Mods, Tab::Region}) {
        SCOPED_TRACE(static_cast<int>(tab));
        app.show_tab_for_test(tab);
        ui.frame();
        EXPECT_TRUE(ui.shows(kLine));
        const auto roll_back = ui.item("game_errors_roll_back");
        ASSERT_TRUE(roll_back);
        EXPECT_EQ(roll_back->label, "Roll back to 5.0.0");
        EXPECT_TRUE(roll_back->enabled);
        const auto copy = ui.item("game_errors_copy_report");
        ASSERT_TRUE(copy);
        // In the line's row, after its text, inside the window.
        const auto line = ui.item(kLine);
        ASSERT_TRUE(line);
        EXPECT_LE(line->max.x, roll_back->min.x);
        EXPECT_LT(roll_back->max.x, copy->min.x);
        EXPECT_LE(copy->max.x, ImGui::GetMainViewport()->Size.x);
        EXPECT_LT(roll_back->min.y, line->max.y);
        EXPECT_GT(roll_back->max.y, line->min.y);
    }

    ImGui::SetClipboardText("");
    ASSERT_TRUE(ui.click("game_errors_copy_report"));
    finish_tasks(app);
    ui.frame();
    const std::string copied = ImGui::GetClipboardText();
    EXPECT_NE(
        copied.find("\nLast game run: 2023-11-14 22:13 UTC, ran less than a minute, ended with errors from "
                    "Town of Us (town-of-us 5.0.1, updated 2023-11-14 20:12 UTC)\n"),
        std::string::npos)
        << copied;
    // The report's line replaces the errors' line, and its buttons go with it.
    EXPECT_EQ(app.status()->text, "Report copied: paste it where the community asks for it");
    EXPECT_FALSE(ui.item("game_errors_roll_back"));
}

// The click puts 5.0.0's files back from the kept package; the catalog's 5.0.1 is an update again.
TEST_F(UpdatedThenPlayed, RollBackFromTheLinePutsTheEarlierVersionBack) {
    LauncherApp app(updated_services());
    give_catalog(app);
    UiHarness ui(app);
    ui.frame();
    play_and_end(ui, app);
    ASSERT_TRUE(ui.click("game_errors_roll_back"));
    finish_tasks(app);
    ui.frame();
    EXPECT_EQ(app.status(), StatusLine::ok("Town of Us rolled back to 5.0.0 - 1 file"));
    EXPECT_FALSE(ui.item("game_errors_roll_back"));
    EXPECT_EQ(steam.read("BepInEx/plugins/TownOfUs.dll"), "town of us 5.0.0");
    EXPECT_EQ(read_mod_versions(steam.path()).at("town-of-us"), "5.0.0");
    EXPECT_EQ(read_install_times(steam.path()).at("town-of-us"),
              (InstallTime{kClock, InstallChange::RolledBack}));
    const auto installed = app.mods().installed_mods();
    EXPECT_EQ(app.mods().mod_row((*app.account().catalog_mods())[0], *installed).old_version, "5.0.0");
}

// While another job changes the folder, Roll back is not pressable; Copy report is.
TEST_F(UpdatedThenPlayed, RollBackWaitsForAFreeFolder) {
    LauncherApp app(updated_services());
    give_catalog(app);
    UiHarness ui(app);
    ui.frame();
    play_and_end(ui, app);
    std::promise<void> release;
    app.mods().start_job_body("reactor",
                              [done = release.get_future().share()](JobControl&) -> Outcome<ModJobDone> {
                                  done.wait();
                                  return ModRemoved{"0 files removed"};
                              });
    app.set_status_for_test(StatusLine::error(std::string(kLine)));
    ui.frame();
    ASSERT_TRUE(ui.item("game_errors_roll_back"));
    EXPECT_FALSE(ui.item("game_errors_roll_back")->enabled);
    EXPECT_TRUE(ui.item("game_errors_copy_report")->enabled);
    release.set_value();
    finish_tasks(app);
}

// Without a catalog the line names the mod as the last catalog did; Roll back waits for the
// catalog, as the mod's row does.
TEST_F(UpdatedThenPlayed, WithoutACatalogTheRememberedNameAndNoRollBack) {
    ASSERT_TRUE(remember_catalog(config.path(), {{.id = "town-of-us", .name = "Town of Us"}}));
    LauncherApp app(updated_services());
    finish_tasks(app);
    UiHarness ui(app);
    ui.frame();
    play_and_end(ui, app);
    EXPECT_EQ(app.status(), StatusLine::error(std::string(kLine)));
    EXPECT_FALSE(ui.item("game_errors_roll_back"));
    EXPECT_TRUE(ui.item("game_errors_copy_report"));
}

// An update whose earlier package the launcher never kept offers no roll back.
TEST_F(UpdatedThenPlayed, NoKeptEarlierVersionNoRollBack) {
    LauncherApp app(updated_services(false));
    give_catalog(app);
    UiHarness ui(app);
    ui.frame();
    play_and_end(ui, app);
    EXPECT_TRUE(ui.shows(kLine));
    EXPECT_FALSE(ui.item("game_errors_roll_back"));
    EXPECT_TRUE(ui.item("game_errors_copy_report"));
}

}  // namespace
}  // namespace vortelin
