// The update card in the Region tab.
#include <gtest/gtest.h>

#include "support/fake_services.hpp"
#include "support/temp_folder.hpp"
#include "ui/ui_harness.hpp"

namespace vortelin {
namespace {

using testing::fake_services;
using testing::finish_tasks;
using testing::TempFolder;
using testing::UiHarness;

TEST(UpdateCard, ShowsOnlyWithARelease) {
    TempFolder config;
    LauncherApp app(fake_services(config.path()));
    finish_tasks(app);
    UiHarness ui(app);
    ui.frame();
    EXPECT_FALSE(ui.shows("update"));

    app.available_release = LauncherRelease{"1.5.0", "f.exe", ""};
    ui.frame();
    EXPECT_TRUE(ui.shows("Version 1.5.0 is available"));
    EXPECT_TRUE(ui.shows("You have 1.4.0"));
    // Never on the Mods tab.
    app.tab = Tab::Mods;
    ui.frame();
    EXPECT_FALSE(ui.shows("update"));
}

TEST(UpdateCard, UpdateTakesTheReleaseAndTheCardStaysAwayAfterAFailure) {
    TempFolder config;
    auto services = fake_services(config.path());
    std::filesystem::path asked_folder;
    services.update_folder = [] { return std::filesystem::path("/opt/launcher"); };
    services.jobs.download_release = [&](LauncherRelease release, std::filesystem::path folder,
                                         JobControl&) -> Outcome<std::string> {
        EXPECT_EQ(release.version, "1.5.0");
        asked_folder = folder;
        return Failure("the download failed the integrity check");
    };
    LauncherApp app(std::move(services));
    finish_tasks(app);
    app.available_release = LauncherRelease{"1.5.0", "f.exe", ""};
    app.status = StatusLine::ok("earlier");
    UiHarness ui(app);
    ui.click("update");
    EXPECT_FALSE(app.available_release);
    ui.frame();  // gone from the next frame on
    EXPECT_FALSE(ui.shows("update"));
    finish_tasks(app);
    EXPECT_EQ(asked_folder, "/opt/launcher");
    ui.frame();
    ASSERT_TRUE(app.status);
    EXPECT_EQ(app.status->text, "the download failed the integrity check");
    EXPECT_EQ(app.status->kind, StatusKind::Error);
    EXPECT_FALSE(ui.shows("update"));
}

TEST(UpdateCard, ASavedDownloadIsShownInTheFileManager) {
    TempFolder config;
    auto services = fake_services(config.path());
    std::filesystem::path shown;
    services.show_file = [&](const std::filesystem::path& file) { shown = file; };
    services.jobs.download_release = [](LauncherRelease, std::filesystem::path, JobControl&) -> Outcome<std::string> {
        return std::string("/opt/launcher/Vortelin-Launcher-1.5.0.exe");
    };
    LauncherApp app(std::move(services));
    finish_tasks(app);
    app.available_release = LauncherRelease{"1.5.0", "f.exe", ""};
    app.press_update();
    finish_tasks(app);
    ASSERT_TRUE(app.status);
    EXPECT_EQ(app.status->text, "Saved to /opt/launcher/Vortelin-Launcher-1.5.0.exe");
    EXPECT_EQ(app.status->kind, StatusKind::Ok);
    EXPECT_EQ(shown, "/opt/launcher/Vortelin-Launcher-1.5.0.exe");
}

}  // namespace
}  // namespace vortelin
