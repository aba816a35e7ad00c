// The safety net in the window: "Play without mods" beside Play with "Mods off" in the state line,
// "Check files" above the mod list with each mod's result, and "Repair".
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "mods/loader_switch.hpp"
#include "support/files.hpp"
#include "support/loader_layouts.hpp"
#include "support/loopback_server.hpp"
#include "support/zip_builder.hpp"
#include "ui/ui_harness.hpp"

namespace vortelin {
namespace {

namespace fs = std::filesystem;
using testing::Loader;

TEST(ModsToggle, SwitchesTheLoaderAndTheStateLineSaysModsOff) {
    for (const auto loader : {Loader::Doorstop4, Loader::EntryDllOnly}) {
        SCOPED_TRACE(static_cast<int>(loader));
        TempFolder config;
        TempFolder game;
        testing::write_game_with_loader(game, loader);
        auto services = fake_services(config.path());
        save_settings(services.config_folder, utf8_from_path(game.path()));
        LauncherApp app(std::move(services));
        UiHarness ui(app);
        ui.frame();
        auto toggle = ui.item("mods_toggle");
        ASSERT_TRUE(toggle);
        EXPECT_EQ(toggle->label, "Play without mods");
        EXPECT_TRUE(toggle->enabled);
        EXPECT_TRUE(ui.shows("Ready to install"));
        EXPECT_FALSE(ui.shows("Mods off"));
        // Beside Play, on the same row, left of it.
        EXPECT_EQ(toggle->min.y, ui.item("play")->min.y);
        EXPECT_LT(toggle->max.x, ui.item("play")->min.x);

        ui.click("mods_toggle");
        // The switch is a job: the frame that took the click only started it.
        EXPECT_EQ(app.status(), StatusLine::working("Switching the mods off..."));
        EXPECT_FALSE(app.mods().mods_toggle().enabled);
        // The next frame may already take the job's result (the worker is not held), so the drawn
        // button is judged only while the job still runs.
        ui.frame();
        if (app.status() == StatusLine::working("Switching the mods off...")) {
            EXPECT_FALSE(ui.item("mods_toggle")->enabled);
        }
        finish_tasks(app);
        EXPECT_EQ(app.status(), StatusLine::ok("Mods off: Play starts Among Us without them"));
        EXPECT_FALSE(read_loader_state(game.path()).runs);
        ui.frame();
        EXPECT_EQ(ui.item("mods_toggle")->label, "Play with mods");
        const auto mark = ui.item("Mods off");
        ASSERT_TRUE(mark);
        EXPECT_EQ(mark->colour, palette::kAmber);
        EXPECT_GT(mark->min.x, ui.item("Ready to install")->max.x);

        ui.click("mods_toggle");
        finish_tasks(app);
        EXPECT_EQ(app.status(), StatusLine::ok("Mods on again"));
        EXPECT_TRUE(read_loader_state(game.path()).runs);
        ui.frame();
        EXPECT_FALSE(ui.shows("Mods off"));
        EXPECT_EQ(ui.item("mods_toggle")->label, "Play without mods");
    }
}

TEST(ModsToggle, DisabledWithItsReason) {
    TempFolder config;
    TempFolder game;
    game.write("Among Us.exe", "exe");
    game.write("Among Us_Data/globalgamemanagers", "unity 2021.4.12 data");
    game.make_folder("BepInEx/plugins");
    auto services = fake_services(config.path());
    save_settings(services.config_folder, utf8_from_path(game.path()));
    LauncherApp app(std::move(services));
    UiHarness ui(app);
    ui.frame();
    EXPECT_FALSE(ui.item("mods_toggle")->enabled);
    EXPECT_EQ(app.mods().mods_toggle().reason, "No mod loader found in this folder");
    app.folder().set_folder(app.folder().text() + "x", FolderEdit::Typed);  // typed, not checked
    EXPECT_EQ(app.mods().mods_toggle().reason, "Check the game folder first");
}

// Install a mod, check its files, damage one, check again, repair it: through the real mod job
// against a loopback server.
TEST(CheckFiles, ChecksRepairsAndSaysSo) {
    testing::LoopbackServer server;
    server.serve_bytes("/files/town.zip", testing::ZipBuilder()
                                              .file("BepInEx/plugins/Town.dll", "town dll")
                                              .file("BepInEx/config/town.cfg", "volume = 1")
                                              .build());
    server.start();
    TempFolder config;
    TempFolder game;
    testing::write_game_with_loader(game, Loader::Doorstop4);
    fs::remove(game / "BepInEx/vortelin-installed.json");
    auto services = fake_services(config.path());
    const CatalogMod town{.id = "town",
                          .name = "Town Of Us",
                          .summary = "Roles",
                          .version = "1.1",
                          .file = "files/town.zip",
                          .game_versions = {"2021.4.12"}};
    services.jobs.fetch_catalog = [town](std::optional<std::string>, bool, JobControl&) -> CatalogOutcome {
        return Catalog{{town}, {}};
    };
    services.jobs.mod_job = [base = server.base_url()](ModJob job, JobControl& control) {
        return run_mod_job(base, job, control);
    };
    save_settings(services.config_folder, utf8_from_path(game.path()));
    LauncherApp app(std::move(services));
    UiHarness ui(app);
    ui.click("tab:Mods");
    finish_tasks(app);
    ui.frame();
    ASSERT_TRUE(ui.item("check_files"));
    EXPECT_FALSE(ui.item("check_files")->enabled);  // nothing installed yet
    ui.click("mod_button_0");
    finish_tasks(app);
    ui.frame();
    EXPECT_EQ(app.status(), StatusLine::ok("Town Of Us installed - 2 files"));
    EXPECT_FALSE(ui.shows("Files:"));

    ui.click("check_files");
    finish_tasks(app);
    ui.frame();
    EXPECT_EQ(app.status(), StatusLine::ok("Files checked: nothing changed"));
    EXPECT_TRUE(ui.shows("Files:"));
    ASSERT_TRUE(ui.item("ok"));
    EXPECT_EQ(ui.item("ok")->colour, palette::kGreen);
    EXPECT_FALSE(ui.item("mod_repair_0"));

    game.write("BepInEx/plugins/Town.dll", "quarantined");
    game.write("BepInEx/config/town.cfg", "volume = 9");
    ui.click("check_files");
    finish_tasks(app);
    ui.frame();
    EXPECT_EQ(app.status(), StatusLine::error("Files checked: 1 mod has changed or missing files"));
    const auto result = ui.item("1 changed, 0 missing");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->colour, palette::kRed);
    ASSERT_TRUE(ui.item("mod_repair_0"));
    EXPECT_TRUE(ui.item("mod_repair_0")->enabled);
    // Inside the mod's card, under its texts and above nothing else.
    EXPECT_GT(result->min.y, ui.item("Town Of Us")->max.y);
    // And which file: the edited setting is no damage.
    const auto which = ui.item("Changed: BepInEx/plugins/Town.dll");
    ASSERT_TRUE(which);
    EXPECT_GT(which->min.y, result->max.y);

    ui.click("mod_repair_0");
    finish_tasks(app);
    ui.frame();
    EXPECT_EQ(app.status(),
              StatusLine::ok("Town Of Us repaired - 1 file put back; your settings were left as they "
                             "are: BepInEx/config/town.cfg"));
    EXPECT_EQ(game.read("BepInEx/plugins/Town.dll"), "town dll");
    EXPECT_EQ(game.read("BepInEx/config/town.cfg"), "volume = 9");
    EXPECT_FALSE(ui.shows("Files:"));  // a job changed the folder: check again
    ui.click("check_files");
    finish_tasks(app);
    ui.frame();
    EXPECT_TRUE(ui.item("ok"));
}

}  // namespace
}  // namespace vortelin
