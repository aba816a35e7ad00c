// Double clicks on buttons whose meaning the first click changes: one action each.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "platform/utf8_path.hpp"
#include "support/game_files.hpp"
#include "ui/ui_harness.hpp"

namespace vortelin {
namespace {

// "Install region" installs; the second click, which meets "Remove region", does nothing. A click
// after a pause removes, and its double click does not install again.
TEST(DoubleClick, InstallRegionInstallsOnceAndRemoveRegionRemovesOnce) {
    TempFolder config;
    TempFolder game;
    testing::write_ready_game(game);
    auto services = fake_services(config.path());
    std::atomic<int> downloads = 0;
    services.jobs.fetch_plugins = [&](std::filesystem::path folder, std::string version,
                                      JobControl&) -> Outcome<PluginDownload> {
        ++downloads;
        auto staging = StagingFolder::create(folder);
        if (!staging) return Failure(staging.error());
        return PluginDownload{folder, version, std::move(*staging), {}};
    };
    LauncherApp app(std::move(services));
    finish_tasks(app);
    app.folder().type_text(utf8_from_path(game.path()));
    app.folder().check_game_folder();
    ASSERT_EQ(app.folder().last_check(), GameCheck::ReadyToInstall);
    UiHarness ui(app);

    ui.double_click("region_main", [&] {
        finish_tasks(app);
        ui.frame();
        ASSERT_EQ(ui.item("region_main")->label, "Remove region");
    });
    finish_tasks(app);
    EXPECT_EQ(downloads, 1);
    EXPECT_EQ(app.folder().last_check(), GameCheck::RegionInstalled);
    EXPECT_EQ(ui.item("region_main")->label, "Remove region");

    ui.double_click("region_main", [&] {
        ui.frame();
        ASSERT_EQ(ui.item("region_main")->label, "Install region");
    });
    finish_tasks(app);
    EXPECT_EQ(downloads, 1);
    EXPECT_EQ(app.folder().last_check(), GameCheck::ReadyToInstall);
}

// A press on "Install region" held while the region got installed (by whatever) is no click.
TEST(DoubleClick, APressHeldAcrossAChangeDoesNothing) {
    TempFolder config;
    auto services = fake_services(config.path());
    std::atomic<int> downloads = 0;
    services.jobs.fetch_plugins = [&](std::filesystem::path, std::string,
                                      JobControl&) -> Outcome<PluginDownload> {
        ++downloads;
        return Failure("stopped");
    };
    LauncherApp app(std::move(services));
    app.folder().set_version_for_test(GameVersion::V2021_4_12);
    app.folder().set_check_for_test(GameCheck::ReadyToInstall);
    UiHarness ui(app);
    ASSERT_TRUE(ui.mouse_down("region_main"));
    app.folder().set_check_for_test(GameCheck::RegionInstalled);
    ui.frame();
    ui.mouse_up();
    finish_tasks(app);
    EXPECT_EQ(downloads, 0);
    EXPECT_FALSE(app.status());
    // Pressed again after the change, it removes (here: there is nothing to remove, and says so).
    ui.click("region_main");
    EXPECT_EQ(downloads, 0);
    EXPECT_TRUE(app.status());
}

// A mod's Remove removes it, and the second click, on "Install", does not bring it back; the
// double click on Install installs it once.
TEST(DoubleClick, AModsRemoveAndInstallActOnce) {
    TempFolder config;
    TempFolder game;
    testing::write_ready_game(game);
    game.write("BepInEx/vortelin-installed.json", R"({"a":["a.dll"]})");
    config.write("settings.json", nlohmann::json{{"gameFolder", game.path().string()}}.dump());
    auto services = fake_services(config.path());
    services.jobs.fetch_catalog = [](std::optional<std::string>, bool, JobControl&) -> CatalogOutcome {
        return Catalog{
            {CatalogMod{.id = "a", .name = "Mod a", .version = "1.0", .game_versions = {"2021.4.12"}}}, {}};
    };
    std::vector<bool> jobs;  // remove or not
    services.jobs.mod_job = [&](ModJob job, JobControl&) -> Outcome<ModJobDone> {
        jobs.push_back(job.remove);
        if (job.remove) {
            std::filesystem::remove(game / "BepInEx/vortelin-installed.json");
            return ModRemoved{"1 files removed"};
        }
        game.write("BepInEx/vortelin-installed.json", R"({"a":["a.dll"]})");
        return ModInstalled{{"a.dll"}, job.folder, std::nullopt};
    };
    LauncherApp app(std::move(services));
    UiHarness ui(app);
    ui.click("tab:Mods");
    finish_tasks(app);
    ui.frame();
    ASSERT_EQ(ui.item("mod_button_0")->label, "Remove");

    const auto finish_and_look = [&](const char* label) {
        return [&app, &ui, label] {
            finish_tasks(app);
            ui.frame();
            ASSERT_EQ(ui.item("mod_button_0")->label, label);
        };
    };
    ui.double_click("mod_button_0", finish_and_look("Install"));
    finish_tasks(app);
    EXPECT_EQ(jobs, (std::vector<bool>{true}));
    EXPECT_FALSE(std::filesystem::exists(game / "BepInEx/vortelin-installed.json"));

    ui.double_click("mod_button_0", finish_and_look("Remove"));
    finish_tasks(app);
    EXPECT_EQ(jobs, (std::vector<bool>{true, false}));
    EXPECT_TRUE(std::filesystem::exists(game / "BepInEx/vortelin-installed.json"));
}

}  // namespace
}  // namespace vortelin
