// The update card in the Region tab.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/utf8_path.hpp"
#include "support/faulty_server.hpp"
#include "support/sha256.hpp"
#include "ui/ui_harness.hpp"
#include "update/in_place_update.hpp"

namespace vortelin {
namespace {

TEST(UpdateCard, ShowsOnlyWithARelease) {
    TempFolder config;
    LauncherApp app(fake_services(config.path()));
    finish_tasks(app);
    UiHarness ui(app);
    ui.frame();
    EXPECT_FALSE(ui.shows("update"));

    app.update().on_release_checked(std::optional<LauncherRelease>(LauncherRelease{"1.5.0", "f.exe", ""}));
    ui.frame();
    EXPECT_TRUE(ui.shows("Version 1.5.0 is available"));
    EXPECT_TRUE(ui.shows("You have 1.4.0"));
    // Never on the Mods tab.
    app.show_tab_for_test(Tab::Mods);
    ui.frame();
    EXPECT_FALSE(ui.shows("update"));
}

// While the download runs the card stays with its progress and a Cancel; once the download has
// ended (here with a failure) the card stays away for the rest of the run.
TEST(UpdateCard, UpdateTakesTheReleaseAndShowsItsProgressUntilItEnds) {
    TempFolder config;
    auto services = fake_services(config.path());
    std::filesystem::path asked_folder;
    std::atomic<bool> released{false};
    services.update_folder = [] { return std::filesystem::path("/opt/launcher"); };
    services.jobs.download_release = [&](LauncherRelease release, std::filesystem::path folder,
                                         JobControl& control) -> Outcome<std::string> {
        EXPECT_EQ(release.version, "1.5.0");
        asked_folder = folder;
        control.begin(JobStage::Downloading, "Vortelin-Launcher-1.5.0.exe", 2'000'000);
        control.advance(500'000);
        while (!released) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return Failure("the download failed the integrity check");
    };
    LauncherApp app(std::move(services));
    finish_tasks(app);
    app.update().on_release_checked(std::optional<LauncherRelease>(LauncherRelease{"1.5.0", "f.exe", ""}));
    app.set_status_for_test(StatusLine::ok("earlier"));
    UiHarness ui(app);
    ui.click("update");
    EXPECT_FALSE(app.update().available_release());
    EXPECT_FALSE(app.status());
    while (app.update().job_view()->stage == "Starting...")
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ui.frame();
    // The progress takes the place of "You have ...", and the button becomes its Cancel.
    EXPECT_FALSE(ui.shows("update"));
    EXPECT_FALSE(ui.shows("You have 1.4.0"));
    EXPECT_TRUE(ui.shows("Version 1.5.0 is available"));
    ASSERT_TRUE(ui.item("progress:update"));
    EXPECT_EQ(ui.item("progress:update")->label, "Downloading Vortelin-Launcher-1.5.0.exe");
    EXPECT_TRUE(ui.shows("0.5 of 2.0 MB"));
    ASSERT_TRUE(ui.item("update_cancel"));
    EXPECT_EQ(ui.item("update_cancel")->label, "Cancel");
    EXPECT_TRUE(ui.item("update_cancel")->enabled);

    released = true;
    finish_tasks(app);
    EXPECT_EQ(asked_folder, "/opt/launcher");
    ui.frame();
    ASSERT_TRUE(app.status());
    EXPECT_EQ(app.status()->text, "the download failed the integrity check");
    EXPECT_EQ(app.status()->kind, StatusKind::Error);
    EXPECT_FALSE(ui.shows("progress:update"));
    // The card offers the download again, without a restart.
    ASSERT_TRUE(ui.item("update"));
    EXPECT_TRUE(ui.item("update")->enabled);
    EXPECT_TRUE(app.update().available_release());
}

TEST(UpdateCard, CancelEndsTheDownload) {
    TempFolder config;
    auto services = fake_services(config.path());
    services.jobs.download_release = [](LauncherRelease, std::filesystem::path,
                                        JobControl& control) -> Outcome<std::string> {
        control.begin(JobStage::Downloading, "Vortelin-Launcher-1.5.0.exe");
        while (!control.cancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return Failure("Cancelled");
    };
    LauncherApp app(std::move(services));
    finish_tasks(app);
    app.update().on_release_checked(std::optional<LauncherRelease>(LauncherRelease{"1.5.0", "f.exe", ""}));
    UiHarness ui(app);
    ui.click("update");
    ui.click("update_cancel");
    finish_tasks(app);
    ui.frame();
    EXPECT_EQ(app.status(), StatusLine::error("Cancelled"));
    // The card is back with its Update, to try again.
    ASSERT_TRUE(ui.item("update"));
    EXPECT_TRUE(ui.item("update")->enabled);
}

// Once saved, the card says what to do now. Where the saved file can run (Windows) its button
// starts it and closes this launcher; elsewhere the card says where the file is and the file
// manager shows it.
TEST(UpdateCard, ASavedUpdateIsHandedOver) {
    const std::string saved = "/opt/launcher/Vortelin-Launcher-1.5.0.exe";
    for (const bool windows : {false, true}) {
        SCOPED_TRACE(windows ? "Windows" : "Linux");
        TempFolder config;
        auto services = fake_services(config.path());
        services.windows = windows;
        std::filesystem::path shown;
        std::vector<std::filesystem::path> started;
        services.show_file = [&](const std::filesystem::path& file) -> Outcome<void> {
            shown = file;
            return {};
        };
        services.start_update = [&](const std::filesystem::path& program, const std::vector<std::string>&) {
            started.push_back(program);
            return std::optional<std::function<bool()>>(std::function<bool()>{});
        };
        services.jobs.download_release = [&](LauncherRelease, std::filesystem::path,
                                             JobControl&) -> Outcome<std::string> { return saved; };
        LauncherApp app(std::move(services));
        finish_tasks(app);
        app.update().on_release_checked(
            std::optional<LauncherRelease>(LauncherRelease{"1.5.0", "f.exe", ""}));
        UiHarness ui(app);
        ui.click("update");
        finish_tasks(app);
        ui.frame();
        EXPECT_EQ(app.status(), std::nullopt) << "the card says where it was saved";
        EXPECT_TRUE(ui.shows(
            windows
                ? "Version 1.5.0 is ready: close this launcher and start Vortelin-Launcher-1.5.0.exe"
                : "Version 1.5.0 is downloaded: Vortelin-Launcher-1.5.0.exe is the launcher for Windows"));
        EXPECT_TRUE(ui.shows("Saved in /opt/launcher"));
        EXPECT_FALSE(ui.shows("Version 1.5.0 is available"));
        EXPECT_FALSE(ui.shows("update"));
        if (!windows) {
            EXPECT_FALSE(ui.shows("update_start"));
            EXPECT_EQ(shown, saved);
            continue;
        }
        EXPECT_EQ(shown, "");  // the card's button is the way on, no Explorer window on top
        ASSERT_TRUE(ui.item("update_start"));
        EXPECT_EQ(ui.item("update_start")->label, "Start 1.5.0 and close this one");
        EXPECT_EQ(ui.close_requests, 0);
        ui.click("update_start");
        EXPECT_EQ(started, std::vector<std::filesystem::path>{saved});
        EXPECT_EQ(ui.close_requests, 1);
    }
}

TEST(UpdateCard, AStartThatFailsSaysSoAndKeepsTheLauncherOpen) {
    TempFolder config;
    auto services = fake_services(config.path());
    services.windows = true;
    services.start_update = [](const std::filesystem::path&,
                               const std::vector<std::string>&) -> std::optional<std::function<bool()>> {
        return std::nullopt;
    };
    LauncherApp app(std::move(services));
    finish_tasks(app);
    app.update().set_saved_update_for_test(
        SavedUpdate{"1.5.0", "C:/Games/Vortelin/Vortelin-Launcher-1.5.0.exe"});
    UiHarness ui(app);
    ui.click("update_start");
    ui.frame();
    EXPECT_EQ(app.status(),
              StatusLine::error("could not start C:/Games/Vortelin/Vortelin-Launcher-1.5.0.exe"));
    EXPECT_EQ(ui.close_requests, 0);
    EXPECT_FALSE(app.handed_over());
}

// The launcher's own download loses its connection: the card says that it resumes, greyed, and
// its Cancel still ends the download while it waits to reconnect.
TEST(UpdateCard, ALostConnectionShowsThatItResumes) {
    testing::Answer breaks;
    breaks.break_after = 100'000;
    testing::FileServer server(std::string(300'000, 'x'), {breaks});
    TempFolder config;
    TempFolder folder;
    auto services = fake_services(config.path());
    services.update_folder = [&] { return folder.path(); };
    services.jobs.download_release =
        real_jobs(server.url(""), std::nullopt, TransferLimits{.first_reconnect_wait = std::chrono::hours(1)})
            .download_release;
    LauncherApp app(std::move(services));
    finish_tasks(app);
    const std::string exe(300'000, 'x');
    const auto digest = sha256_hex({reinterpret_cast<const std::uint8_t*>(exe.data()), exe.size()});
    app.update().on_release_checked(
        std::optional<LauncherRelease>(LauncherRelease{"1.5.0", "launcher/x.exe", digest}));
    UiHarness ui(app);
    ui.click("update");
    while (app.update().job_view() && !app.update().job_view()->reconnecting)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ui.frame();
    const auto progress = ui.item("progress:update");
    ASSERT_TRUE(progress);
    EXPECT_EQ(progress->label, "Connection lost, resuming (1 of 3)...");
    EXPECT_EQ(progress->colour, palette::kMuted);
    EXPECT_TRUE(ui.shows("100 of 300 KB"));

    ui.click("update_cancel");
    finish_tasks(app);
    EXPECT_EQ(app.status(), StatusLine::error("Cancelled"));
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

// Where the launcher replaces itself (Windows): the saved file takes the running program's name,
// the new version is started with what it needs to finish, and this launcher closes once the new
// one has drawn; a new version that does not come up leaves this one in place, saying why, with
// the release offered again.
TEST(UpdateCard, RestartToUpdateReplacesTheLauncherWhereItIs) {
    for (const bool comes_up : {true, false}) {
        SCOPED_TRACE(comes_up ? "the new version comes up" : "the new version does not come up");
        TempFolder config;
        TempFolder programs;
        const auto program = programs.write("Vortelin Launcher.exe", "1.4.0");
        const auto saved = programs.write("Vortelin-Launcher-1.5.0.exe", "1.5.0");
        auto services = fake_services(config.path());
        services.windows = true;
        services.running_program = program;
        services.update_start_bound = std::chrono::milliseconds(200);
        std::vector<std::string> arguments;
        services.start_update = [&](const std::filesystem::path& started,
                                    const std::vector<std::string>& given) {
            EXPECT_EQ(started, program);
            arguments = given;
            // The new launcher's first frame.
            if (comes_up) {
                EXPECT_TRUE(announce_first_frame(config.path() / "update-hand-off"));
            }
            return std::optional<std::function<bool()>>(std::function<bool()>{});
        };
        int reclaimed = 0;
        services.reclaim_instance = [&] { ++reclaimed; };
        LauncherApp app(std::move(services));
        finish_tasks(app);
        app.update().set_saved_update_for_test(SavedUpdate{"1.5.0", utf8_from_path(saved)});
        app.folder().set_folder("D:/Games/Among Us", FolderEdit::Typed);  // typed, not checked yet
        UiHarness ui(app);
        ui.frame();
        EXPECT_TRUE(ui.shows("Version 1.5.0 is ready"));
        ASSERT_TRUE(ui.item("update_start"));
        EXPECT_EQ(ui.item("update_start")->label, "Restart to update");
        ui.click("update_start");
        finish_tasks(app);
        ui.frame();
        EXPECT_EQ(arguments, std::vector<std::string>{"--finish-update"});
        EXPECT_EQ(load_settings(config.path()), "D:/Games/Among Us");  // what the next version shows
        if (comes_up) {
            EXPECT_EQ(programs.read("Vortelin Launcher.exe"), "1.5.0");
            EXPECT_EQ(ui.close_requests, 1);
            EXPECT_EQ(reclaimed, 0);
            continue;
        }
        // Put back, it is the launcher for its settings again: a later start hands over to it.
        EXPECT_EQ(reclaimed, 1);
        EXPECT_EQ(programs.read("Vortelin Launcher.exe"), "1.4.0");
        EXPECT_EQ(app.status(),
                  StatusLine::error("Version 1.5.0 did not open its window within 200 ms, so this "
                                    "version was put back"));
        EXPECT_EQ(ui.close_requests, 0);
        EXPECT_FALSE(ui.shows("update_start"));
    }
}

}  // namespace
}  // namespace vortelin
