/*
 * Runs mod jobs over local HTTP through LauncherApp, from the press of a mod's button to the final
 * status line. Each test lets the start-up tasks end first, then sets the folder, version and
 * check result directly, and only then presses the button. The job works on its own while the test
 * polls; its outcome shows in the status, the installed mods and what is left in the game folder.
 */
#include <gtest/gtest.h>

#include "app/launcher_app.hpp"
#include "support/fake_services.hpp"
#include "support/files.hpp"
#include "support/faulty_server.hpp"
#include "support/loopback_server.hpp"
#include "support/temp_folder.hpp"
#include "support/zip_builder.hpp"

namespace vortelin {
namespace {

using testing::fake_services;
using testing::finish_tasks;
using testing::LoopbackServer;
using testing::TempFolder;
using testing::ZipBuilder;

TEST(LauncherAppMods, InstallThenRemoveThroughTheModWorker) {
    LoopbackServer server;
    // Three entries go in but the status later counts 2 files, since the folder entry is not
    // counted as a file.
    server.serve_bytes("/files/town.zip",
                       ZipBuilder().folder("BepInEx/plugins/").file("BepInEx/plugins/Town.dll", "t").file("t.txt", "t").build());
    server.start();
    TempFolder config;
    TempFolder game;
    auto services = fake_services(config.path());
    services.jobs.mod_job = [base = server.base_url()](ModJob job, JobControl& control) {
        return run_mod_job(base, job, control);
    };
    LauncherApp app(std::move(services));
    finish_tasks(app);

    const CatalogMod mod{.id = "town", .name = "Town Of Us", .version = "1.1", .file = "files/town.zip",
                         .game_versions = {"2021.4.12"}};
    // Spaces around the folder text must not matter: install and removal are both expected to work
    // with it as typed.
    app.game_folder = "  " + utf8_from_path(game.path()) + " ";
    app.game_version = GameVersion::V2021_4_12;
    app.game_check = GameCheck::ReadyToInstall;
    app.catalog_mods = std::vector{mod};

    app.press_mod_button(mod, *app.installed_mods());
    ASSERT_TRUE(app.mod_task);
    finish_tasks(app);
    ASSERT_TRUE(app.status);
    EXPECT_EQ(app.status->kind, StatusKind::Ok);
    EXPECT_EQ(app.status->text, "town installed - 2 files");
    EXPECT_EQ(app.installed_mod_ids(), std::set<std::string>{"town"});
    EXPECT_EQ(app.mod_row(mod, *app.installed_mods()).label, "Remove");

    // The same button now removes, because installed_mods is asked again and reports the mod that
    // the first press installed.
    app.press_mod_button(mod, *app.installed_mods());
    finish_tasks(app);
    ASSERT_TRUE(app.status);
    EXPECT_EQ(app.status->kind, StatusKind::Ok);
    EXPECT_EQ(app.status->text, "town: 2 files removed");
    EXPECT_FALSE(game.exists("BepInEx/plugins/Town.dll"));
    EXPECT_TRUE(app.installed_mod_ids().empty());
}

// A server that stops sending mid-body: the window keeps going (it only ever polls), the row shows
// the download's progress with a Cancel, and the job ends with the stall text, leaving nothing.
TEST(LauncherAppMods, AStalledDownloadEndsWithTheStallTextAndLeavesNothing) {
    testing::FaultyServer stall(testing::Fault::Stall, "PK", 1000);
    TempFolder config;
    TempFolder game;
    auto services = fake_services(config.path());
    // The second limit is the longest silence allowed; its 500 ms comes back in the expected error
    // text.
    services.jobs.mod_job = real_jobs(stall.url(""), TransferLimits{std::chrono::seconds(2), std::chrono::milliseconds(500)}).mod_job;
    LauncherApp app(std::move(services));
    finish_tasks(app);
    const CatalogMod mod{.id = "town", .name = "Town Of Us", .version = "1.1", .file = "files/town.zip",
                         .game_versions = {"2021.4.12"}};
    app.game_folder = utf8_from_path(game.path());
    app.game_version = GameVersion::V2021_4_12;
    app.game_check = GameCheck::ReadyToInstall;
    app.catalog_mods = std::vector{mod};

    app.press_mod_button(mod, *app.installed_mods());
    // Until the answer's headers have told the size.
    while (app.mod_task && !app.mod_job_view()->fraction) app.poll_tasks();
    // The loop also stops when the job ends, so a download that failed early is reported here with
    // its status text, before the view is dereferenced.
    ASSERT_TRUE(app.mod_task) << (app.status ? app.status->text : "");
    const auto view = *app.mod_job_view();
    EXPECT_EQ(view.stage, "Downloading Town Of Us");
    EXPECT_EQ(view.amount, "0 of 1 KB");
    EXPECT_TRUE(view.can_cancel);

    finish_tasks(app);
    ASSERT_TRUE(app.status);
    EXPECT_EQ(*app.status, StatusLine::error("could not download Town Of Us: " + stall.url("/files/town.zip") +
                                             ": Network Error: the server stopped sending (nothing for 500 ms)"));
    // The test put nothing in this folder, so finding it empty means the failed job took away
    // whatever it had written there.
    EXPECT_TRUE(testing::settles_empty(game.path()));
}

TEST(LauncherAppMods, CancelEndsTheJobWithCancelled) {
    testing::FaultyServer stall(testing::Fault::Stall, "PK", 1000);
    TempFolder config;
    TempFolder game;
    auto services = fake_services(config.path());
    services.jobs.mod_job = real_jobs(stall.url("")).mod_job;
    LauncherApp app(std::move(services));
    finish_tasks(app);
    const CatalogMod mod{.id = "town", .name = "Town Of Us", .file = "files/town.zip", .game_versions = {"2021.4.12"}};
    app.game_folder = utf8_from_path(game.path());
    app.game_version = GameVersion::V2021_4_12;
    app.game_check = GameCheck::ReadyToInstall;
    // The empty InstalledMods says that nothing is installed yet, which makes this press an
    // install.
    app.press_mod_button(mod, InstalledMods{});
    while (app.mod_task && app.mod_job_view()->amount.empty()) app.poll_tasks();
    // Cancelling does not end the job on the spot: its view stays, with no further Cancel on
    // offer, until finish_tasks has seen the job end.
    app.cancel_mod_job();
    EXPECT_EQ(app.mod_job_view()->stage, "Cancelling...");
    EXPECT_FALSE(app.mod_job_view()->can_cancel);
    finish_tasks(app);
    EXPECT_EQ(app.status, StatusLine::error("Cancelled"));
    EXPECT_TRUE(testing::settles_empty(game.path()));
}

}  // namespace
}  // namespace vortelin
