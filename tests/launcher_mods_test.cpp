#include <gtest/gtest.h>

#include "app/launcher_app.hpp"
#include "support/fake_services.hpp"
#include "support/files.hpp"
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
    app.game_folder = "  " + utf8_from_path(game.path()) + " ";
    app.game_version = GameVersion::V2021_4_12;
    app.game_check = GameCheck::ReadyToInstall;
    app.catalog_mods = std::vector{mod};

    app.press_mod_button(mod, app.installed_mod_ids());
    ASSERT_TRUE(app.mod_task);
    finish_tasks(app);
    ASSERT_TRUE(app.status);
    EXPECT_EQ(app.status->kind, StatusKind::Ok);
    EXPECT_EQ(app.status->text, "town installed - 2 files");
    EXPECT_EQ(app.installed_mod_ids(), std::set<std::string>{"town"});
    EXPECT_EQ(app.mod_row(mod, app.installed_mod_ids()).label, "Remove");

    app.press_mod_button(mod, app.installed_mod_ids());
    finish_tasks(app);
    ASSERT_TRUE(app.status);
    EXPECT_EQ(app.status->kind, StatusKind::Ok);
    EXPECT_EQ(app.status->text, "town: 2 files removed");
    EXPECT_FALSE(game.exists("BepInEx/plugins/Town.dll"));
    EXPECT_TRUE(app.installed_mod_ids().empty());
}

}  // namespace
}  // namespace vortelin
