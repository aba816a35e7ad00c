// The Region tab: main button states, Browse, typing, the check button.
#include <gtest/gtest.h>
#include <imgui.h>

#include "install/recovery.hpp"
#include "support/files.hpp"
#include "support/game_files.hpp"
#include "support/loader_layouts.hpp"
#include "ui/ui_harness.hpp"

namespace vortelin {
namespace {

TEST(RegionMainButton, FollowsThePluginTaskAndTheCheck) {
    struct Case {
        GameCheck check;
        bool downloading;
        std::string text;
        Rgb fill;
        bool enabled;
    };
    const Case cases[] = {
        {GameCheck::NotChecked, false, "Install region", palette::kGreen, false},
        {GameCheck::ExeMissing, false, "Install region", palette::kGreen, false},
        {GameCheck::UnsupportedVersion, false, "Install region", palette::kGreen, false},
        {GameCheck::BepInExMissing, false, "Install region", palette::kGreen, false},
        {GameCheck::ReadyToInstall, false, "Install region", palette::kGreen, true},
        {GameCheck::RegionInstalled, false, "Remove region", palette::kRed, true},
        {GameCheck::ReadyToInstall, true, "Downloading...", palette::kGreen, false},
        {GameCheck::RegionInstalled, true, "Downloading...", palette::kRed, false},
    };
    TempFolder config;
    auto services = fake_services(config.path());
    std::promise<void> gate;
    services.jobs.fetch_plugins = [released = gate.get_future().share()](
                                      std::filesystem::path, std::string,
                                      JobControl&) -> Outcome<PluginDownload> {
        released.wait();
        return Failure("stopped");
    };
    LauncherApp app(std::move(services));
    UiHarness ui(app);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text + " / check " + std::to_string(static_cast<int>(c.check)));
        app.folder().set_check_for_test(c.check);
        if (c.downloading && !app.region().busy()) {
            app.folder().set_version_for_test(GameVersion::V2021_4_12);
            app.region().press_main_button(GameCheck::ReadyToInstall);
            app.folder().set_check_for_test(c.check);
        }
        ui.frame();
        const auto drawn = ui.item("region_main");
        ASSERT_TRUE(drawn);
        EXPECT_EQ(drawn->label, c.text);
        EXPECT_EQ(drawn->colour, c.fill);
        EXPECT_EQ(drawn->enabled, c.enabled);
    }
    gate.set_value();
    finish_tasks(app);
}

TEST(RegionMainButton, InstallStartsThePluginDownloadForTheDetectedVersion) {
    TempFolder config;
    auto services = fake_services(config.path());
    std::string asked;
    // Captures asked by reference, which is why it is declared before the app. It is read only
    // after finish_tasks.
    services.jobs.fetch_plugins = [&](std::filesystem::path, std::string version,
                                      JobControl&) -> Outcome<PluginDownload> {
        asked = version;
        return Failure("no plugins published for " + version);
    };
    LauncherApp app(std::move(services));
    app.folder().set_version_for_test(GameVersion::V2021_3_5);
    app.folder().set_check_for_test(GameCheck::ReadyToInstall);
    UiHarness ui(app);
    ui.click("region_main");
    ASSERT_TRUE(app.status());
    // Read before finish_tasks: the click sets this line, and the job's failure then replaces it
    // with its own text.
    EXPECT_EQ(*app.status(), StatusLine::working("Downloading plugins..."));
    finish_tasks(app);
    // The enum value set above reaches the job as the text "2021.3.5".
    EXPECT_EQ(asked, "2021.3.5");
    EXPECT_EQ(*app.status(), StatusLine::error("no plugins published for 2021.3.5"));
}

TEST(RegionMainButton, WithoutAVersionSaysSo) {
    TempFolder config;
    LauncherApp app(fake_services(config.path()));
    app.region().press_main_button(GameCheck::RegionInstalled);
    EXPECT_EQ(*app.status(), StatusLine::error("Unsupported Among Us version"));
    EXPECT_FALSE(app.region().busy());
    finish_tasks(app);
}

TEST(RegionFolderRow, BrowseResetsTheStateAndTypingChangesOnlyTheText) {
    TempFolder config;
    TempFolder picked;
    auto services = fake_services(config.path());
    std::optional<std::filesystem::path> started_in;
    services.pick_folder = [&](std::optional<std::filesystem::path> start) {
        started_in = start;
        return std::optional<std::string>(picked.path().string());
    };
    LauncherApp app(std::move(services));
    app.folder().set_folder(config.path().string() + "  ",
                            FolderEdit::Typed);  // an existing folder, with spaces after it
    app.folder().set_check_for_test(GameCheck::ReadyToInstall);
    app.folder().set_version_for_test(GameVersion::V2021_4_12);
    UiHarness ui(app);

    ui.click("region_browse");
    EXPECT_EQ(started_in, config.path());  // the trimmed text names an existing folder
    EXPECT_EQ(app.folder().text(), picked.path().string());
    EXPECT_EQ(app.folder().last_check(), GameCheck::NotChecked);
    EXPECT_EQ(app.folder().last_version(), GameVersion::V2021_4_12);  // kept until the next check
    EXPECT_EQ(load_settings(config.path()), picked.path().string());

    app.folder().set_check_for_test(GameCheck::ReadyToInstall);
    ui.click_to_append("region_folder");
    ui.type("x");
    EXPECT_EQ(app.folder().text(), picked.path().string() + "x");
    EXPECT_EQ(app.folder().last_check(), GameCheck::ReadyToInstall);  // not checked, not saved
    EXPECT_EQ(load_settings(config.path()), picked.path().string());
    finish_tasks(app);
}

TEST(RegionFolderRow, CancellingThePickerChangesNothing) {
    TempFolder config;
    LauncherApp app(fake_services(config.path()));
    app.folder().set_folder("/nowhere", FolderEdit::Typed);
    app.folder().set_check_for_test(GameCheck::ExeMissing);
    app.set_status_for_test(StatusLine::error("kept"));
    UiHarness ui(app);
    ui.click("region_browse");
    EXPECT_EQ(app.folder().text(), "/nowhere");
    EXPECT_EQ(app.folder().last_check(), GameCheck::ExeMissing);
    EXPECT_EQ(*app.status(), StatusLine::error("kept"));
    finish_tasks(app);
}

// Play sits beside the main button: disabled, it says why under the buttons (when no status says
// anything else); enabled, a click starts the game as decided.
TEST(PlayButton, SaysWhyItIsDisabledAndStartsTheSteamCopy) {
    TempFolder config;
    TempFolder steam;
    testing::write_ready_game(steam);
    auto services = fake_services(config.path());
    services.jobs.find_games = [folder = steam.path().string()] {
        return std::vector<FoundGame>{{folder, GameSource::Steam}};
    };
    std::vector<PlayDecision> started;
    services.start_play = [&](const PlayDecision& decision) -> Outcome<void> {
        started.push_back(decision);
        return {};
    };
    LauncherApp app(std::move(services));
    finish_tasks(app);
    UiHarness ui(app);
    ui.frame();
    ASSERT_TRUE(ui.item("play"));
    EXPECT_FALSE(ui.item("play")->enabled);
    EXPECT_TRUE(ui.shows("Play: No Among Us.exe in this folder"));

    // The folder does not hold the game: the copy found is offered, and one click takes it.
    ui.click("region_found_0");
    EXPECT_EQ(app.folder().text(), steam.path().string());
    EXPECT_EQ(load_settings(config.path()), steam.path().string());
    ui.frame();
    EXPECT_TRUE(ui.item("play")->enabled);
    EXPECT_FALSE(ui.shows("region_found_0"));
    ui.click("play");
    finish_tasks(app);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].route, PlayRoute::Steam);
    EXPECT_EQ(app.status(), StatusLine::ok("Starting Among Us through Steam..."));
    finish_tasks(app);
}

// A Steam copy on Linux with the region installed: the line under the action row gives the launch
// option that lets the mod loader load under Proton, and "Copy" puts it on the clipboard.
TEST(LaunchOptionHint, CopyPutsTheOptionOnTheClipboard) {
    TempFolder config;
    TempFolder steam;
    testing::write_game(steam);
    steam.write("BepInEx/config/daemon.unify.cfg",
                "Name = Vortelin 2021.4.12\nIP = 127.0.0.1\nPort = 22030\n");
    auto services = fake_services(config.path());
    services.jobs.find_games = [folder = steam.path().string()] {
        return std::vector<FoundGame>{{folder, GameSource::Steam}};
    };
    LauncherApp app(std::move(services));
    finish_tasks(app);
    UiHarness ui(app);
    app.folder().set_folder(steam.path().string(), FolderEdit::Typed);
    app.folder().check_game_folder();
    ASSERT_EQ(app.folder().last_check(), GameCheck::RegionInstalled);
    ui.frame();
    EXPECT_TRUE(ui.shows("Steam launch option for the mods:"));
    EXPECT_TRUE(ui.shows(R"(WINEDLLOVERRIDES="winhttp=n,b" %command%)"));
    ASSERT_TRUE(ui.click("copy_launch_option"));
    EXPECT_STREQ(ImGui::GetClipboardText(), R"(WINEDLLOVERRIDES="winhttp=n,b" %command%)");
    EXPECT_EQ(app.status(), StatusLine::ok("Launch option copied: paste it in Steam, Among Us > Properties"));

    // Another folder, not a Steam copy: no line.
    app.folder().set_folder((steam / "elsewhere").string(), FolderEdit::Typed);
    app.folder().check_game_folder();
    ui.frame();
    EXPECT_FALSE(ui.shows("copy_launch_option"));
}

// The region write runs on the job queue: a staging folder an ended job left is recovered there,
// not in the frame. The frame that takes the click only starts the job, so its result (with the
// recovery's line) can only come with a later drain; meanwhile the folder's other buttons wait.
TEST(RegionWrite, ALeftStagingFolderIsRecoveredByTheJobNotTheFrame) {
    TempFolder config;
    TempFolder game;
    testing::write_game_with_loader(game, testing::Loader::Doorstop4);
    auto services = fake_services(config.path());
    save_settings(services.config_folder, utf8_from_path(game.path()));
    LauncherApp app(std::move(services));
    finish_tasks(app);
    app.region().apply_region(true);
    finish_tasks(app);
    ASSERT_EQ(app.folder().current_check(), GameCheck::RegionInstalled);

    const std::string staging = ".vortelin-staging-4194999-3";
    game.write(staging + "/replaced/0", "an original");
    game.write(staging + "/journal.json", "{\xff\xfe garbled");
    UiHarness ui(app);
    ui.frame();
    ASSERT_TRUE(ui.click("region_main"));
    EXPECT_EQ(app.status(), StatusLine::working("Removing the region..."));
    EXPECT_TRUE(app.region().writing());
    // The next frame may already take the job's result (the worker is not held), so the drawn
    // buttons are judged only while the write still runs.
    ui.frame();
    if (app.region().writing()) {
        EXPECT_EQ(ui.item("region_main")->label, "Working...");
        EXPECT_FALSE(ui.item("region_main")->enabled);
        EXPECT_FALSE(ui.item("mods_toggle")->enabled);
    }

    finish_tasks(app);
    const auto kept = game / ".vortelin-kept-1";
    ASSERT_TRUE(app.status());
    EXPECT_EQ(app.status()->kind, StatusKind::Ok);
    EXPECT_TRUE(app.status()->text.starts_with("Region removed")) << app.status()->text;
    EXPECT_TRUE(app.status()->text.ends_with(std::string(kKeptText) + utf8_from_path(kept)))
        << app.status()->text;
    EXPECT_FALSE(game.exists(staging));
    EXPECT_TRUE(game.exists(".vortelin-kept-1/replaced/0"));
    ui.frame();
    EXPECT_EQ(ui.item("region_main")->label, "Install region");
}

}  // namespace
}  // namespace vortelin
