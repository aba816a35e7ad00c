// LauncherApp and the game: a copy found in Steam, Play and the game while it runs, an Epic copy's
// start, and the installed mods read again between frames.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "app/launcher_app.hpp"
#include "install/staging.hpp"
#include "mods/installed_record.hpp"
#include "support/fake_services.hpp"
#include "support/files.hpp"
#include "support/game_files.hpp"
#include "support/temp_folder.hpp"

namespace vortelin {
namespace {

namespace fs = std::filesystem;
using testing::fake_services;
using testing::finish_tasks;
using testing::TempFolder;
using testing::write_ready_game;

// A home whose Steam (as Linux installs it) has the game in its own library, found by the real search.
class FoundInSteam : public ::testing::Test {
  protected:
    void SetUp() override {
        home.write(".local/share/Steam/steamapps/appmanifest_945360.acf",
                   "\"AppState\"\n{\n\t\"appid\"\t\t\"945360\"\n\t\"installdir\"\t\t\"Among Us\"\n}\n");
        write_ready_game(home, ".local/share/Steam/steamapps/common/Among Us");
        // The search names folders in the system's own spelling.
        steam_copy =
            utf8_from_path((home / ".local/share/Steam/steamapps/common/Among Us").lexically_normal());
    }

    // The caller finishes its start-up tasks (finish_tasks).
    LauncherApp make_app(std::string folder) {
        config.write("settings.json", nlohmann::json{{"gameFolder", folder}}.dump());
        auto services = fake_services(config.path());
        services.jobs.find_games =
            [places = GameSearchPlaces{{}, utf8_from_path(home.path()), {}, read_launch_options}] {
                return find_game_folders(places);
            };
        services.start_play = [this](const PlayDecision& decision) -> Outcome<void> {
            std::lock_guard lock(mutex);
            started.push_back(decision);
            if (!start_succeeds)
                return Failure("could not start Among Us through Steam: xdg-open: no method");
            return {};
        };
        services.running_games = [this] {
            std::lock_guard lock(mutex);
            return running;
        };
        return LauncherApp(std::move(services));
    }

    TempFolder home;
    TempFolder config;
    std::string steam_copy;
    void set_running(std::vector<fs::path> programs) {
        std::lock_guard lock(mutex);
        running = std::move(programs);
    }

    std::mutex mutex;
    std::vector<PlayDecision> started;
    bool start_succeeds = true;
    bool read_launch_options = false;
    std::vector<fs::path> running;  // what the process list says
};

// The region of version 2021.4.12 in the folder's config, as the region writer puts it.
void write_region(const TempFolder& root, const std::string& relative) {
    root.write(relative + "/BepInEx/config/daemon.unify.cfg",
               "[Region]\nName = Vortelin 2021.4.12\nIP = 127.0.0.1\nPort = 22030\n");
}

// Looks at the running games as the window does, and waits for the background look to answer.
bool look_and_take(LauncherApp& app, double now) {
    app.look_at_running_games(now);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (app.running_look_due() != 0.0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return app.look_at_running_games(now);
}

TEST_F(FoundInSteam, AFolderWithoutTheGameOffersTheCopyAndOneClickTakesIt) {
    const auto elsewhere = utf8_from_path(home / "Games/Among Us");
    auto app = make_app(elsewhere);
    finish_tasks(app);
    EXPECT_EQ(app.folder().last_check(), GameCheck::ExeMissing);  // checked at start
    ASSERT_EQ(app.folder().offered_games(), (std::vector<FoundGame>{{steam_copy, GameSource::Steam}}));
    EXPECT_EQ(load_settings(config.path()), elsewhere);  // nothing written until the player chooses

    // Typing makes the check stale: no offer for a folder nobody has checked.
    app.folder().type_text(app.folder().text() + "x");
    EXPECT_TRUE(app.folder().offered_games().empty());
    app.folder().type_text(app.folder().text().substr(0, app.folder().text().size() - 1));

    app.set_status_for_test(StatusLine::error("Among Us.exe not found in this folder"));
    app.folder().choose_found_game(app.folder().offered_games().front());
    EXPECT_EQ(app.folder().text(), steam_copy);
    EXPECT_EQ(load_settings(config.path()), steam_copy);
    EXPECT_EQ(app.folder().last_check(), GameCheck::ReadyToInstall);
    EXPECT_FALSE(app.status());
    EXPECT_TRUE(app.folder().offered_games().empty());  // the folder holds the game now
}

TEST_F(FoundInSteam, PlayStartsTheSteamCopyThroughSteamAndCountsOnlyACurrentCheck) {
    auto app = make_app(steam_copy);
    finish_tasks(app);
    EXPECT_EQ(app.folder().play_decision(), (PlayDecision{PlayRoute::Steam, "", ""}));
    EXPECT_TRUE(app.folder().play_button().enabled);
    app.folder().press_play();
    // Until the system has answered, nothing claims the game is starting.
    EXPECT_EQ(app.status(), StatusLine::working("Asking the system to start Among Us..."));
    EXPECT_FALSE(app.folder().play_button().enabled);
    finish_tasks(app);
    EXPECT_EQ(app.status(), StatusLine::ok("Starting Among Us through Steam..."));
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].route, PlayRoute::Steam);

    // The folder was typed after the check: Play, and whatever else acts on the folder, waits for
    // the next one.
    EXPECT_TRUE(app.folder().region_main_button().enabled);
    app.folder().type_text(app.folder().text() + " ");
    EXPECT_EQ(app.folder().play_decision().reason, "Check the game folder first");
    EXPECT_FALSE(app.folder().play_button().enabled);
    EXPECT_FALSE(app.folder().region_main_button().enabled);
    EXPECT_EQ(app.folder().state_line(false).text, "Not checked yet");
    EXPECT_EQ(app.folder().last_check(), GameCheck::ReadyToInstall);  // kept for when the text comes back
    app.folder().press_play();
    finish_tasks(app);
    EXPECT_EQ(started.size(), 1u);

    // A folder that is not a Steam copy cannot start here; one that would not start says so.
    app.folder().type_text(utf8_from_path(home / "Copy"));
    write_ready_game(home, "Copy");
    app.folder().check_game_folder();
    EXPECT_EQ(app.folder().play_decision().reason, "Only the Steam copy can be started on Linux");
    app.folder().type_text(steam_copy);
    app.folder().check_game_folder();
    start_succeeds = false;
    app.folder().press_play();
    finish_tasks(app);
    EXPECT_EQ(app.status(), StatusLine::error("could not start Among Us through Steam: xdg-open: no method"));
}

TEST_F(FoundInSteam, TheCopyReachedThroughALinkIsTheSteamCopy) {
    std::error_code error;
    fs::create_directory_symlink(home / ".local/share/Steam", home / "steam-link", error);
    if (error) GTEST_SKIP() << "no folder links here";
    auto app = make_app(utf8_from_path(home / "steam-link/steamapps/common/Among Us"));
    finish_tasks(app);
    EXPECT_EQ(app.folder().last_check(), GameCheck::ReadyToInstall);
    EXPECT_EQ(app.folder().play_decision().route, PlayRoute::Steam);
}

// While the game runs from the folder Play waits; the window looks every two seconds, in the
// background, and the button comes back once the game has ended.
TEST_F(FoundInSteam, PlayWaitsWhileTheGameRuns) {
    auto app = make_app(steam_copy);
    finish_tasks(app);
    EXPECT_FALSE(look_and_take(app, 0.0));
    EXPECT_EQ(app.folder().play_decision().route, PlayRoute::Steam);

    set_running({home / ".local/share/Steam/steamapps/common/Among Us/Among Us.exe"});
    EXPECT_FALSE(app.look_at_running_games(1.0));  // not due yet: the last look was at 0
    EXPECT_EQ(app.running_look_due(), 2.0);
    EXPECT_TRUE(look_and_take(app, 2.0));
    EXPECT_EQ(app.folder().play_decision(),
              (PlayDecision{PlayRoute::Disabled, "Among Us is already running", ""}));
    EXPECT_FALSE(app.folder().play_button().enabled);
    app.folder().press_play();
    EXPECT_TRUE(started.empty());

    // Another folder's game does not hold this one's Play.
    set_running({home / "Copy/Among Us.exe"});
    EXPECT_TRUE(look_and_take(app, 4.0));
    EXPECT_TRUE(app.folder().play_button().enabled);
    set_running({});
    EXPECT_TRUE(look_and_take(app, 6.0));
    EXPECT_TRUE(app.folder().play_button().enabled);
    EXPECT_FALSE(look_and_take(app, 8.0));  // nothing changed: the window need not draw
}

// Proton loads the mod loader only with a launch option: once the region is installed in the Steam
// copy, the Region tab offers it, unless the player's Steam settings (read by the search) have it.
TEST_F(FoundInSteam, TheLaunchOptionIsOfferedForTheSteamCopyWithTheRegion) {
    auto app = make_app(steam_copy);
    finish_tasks(app);
    EXPECT_FALSE(app.folder().launch_option_hint());  // no region yet: nothing to load
    write_region(home, ".local/share/Steam/steamapps/common/Among Us");
    app.folder().check_game_folder();
    ASSERT_EQ(app.folder().last_check(), GameCheck::RegionInstalled);
    EXPECT_EQ(app.folder().launch_option_hint(),
              (LaunchOptionHint{"Steam launch option for the mods:",
                                R"(WINEDLLOVERRIDES="winhttp=n,b" %command%)"}));
    app.folder().launch_option_copied();
    EXPECT_EQ(app.status(), StatusLine::ok("Launch option copied: paste it in Steam, Among Us > Properties"));
    app.folder().type_text(app.folder().text() + "x");  // not checked, not the Steam copy
    EXPECT_FALSE(app.folder().launch_option_hint());

    const auto data = fs::path(VORTELIN_TEST_DATA) / "steam";
    home.write(".local/share/Steam/config/loginusers.vdf", testing::read_whole_file(data / "loginusers.vdf"));
    home.write(".local/share/Steam/userdata/39734272/config/localconfig.vdf",
               testing::read_whole_file(data / "localconfig.vdf"));
    read_launch_options = true;
    auto set_already = make_app(steam_copy);
    finish_tasks(set_already);
    EXPECT_EQ(set_already.folder().last_check(), GameCheck::RegionInstalled);
    EXPECT_FALSE(set_already.folder().launch_option_hint());
}

// Before anything changes a folder the system is asked whether the game runs from it: a mod job, a
// region install or removal are refused at once, and so is writing plugins that arrive while it
// runs. "Install + game" changes only its copy's folder.
TEST(RunningGame, NothingChangesAFolderTheGameRunsFrom) {
    TempFolder config;
    TempFolder game;
    write_ready_game(game);
    std::mutex mutex;
    std::vector<fs::path> running;
    const auto run = [&](std::vector<fs::path> programs) {
        std::lock_guard lock(mutex);
        running = std::move(programs);
    };
    auto services = fake_services(config.path());
    services.running_games = [&] {
        std::lock_guard lock(mutex);
        return running;
    };
    std::vector<ModJob> jobs;
    services.jobs.mod_job = [&](ModJob job, JobControl&) -> Outcome<ModJobDone> {
        std::lock_guard lock(mutex);
        jobs.push_back(job);
        return ModRemoved{"0 files removed"};
    };
    services.jobs.fetch_plugins = [&](fs::path folder, std::string version,
                                      JobControl&) -> Outcome<PluginDownload> {
        run({game / "Among Us.exe"});  // started while the plugins downloaded
        auto staging = StagingFolder::create(folder);
        if (!staging) return Failure(staging.error());
        return PluginDownload{folder, version, std::move(*staging), {}};
    };
    LauncherApp app(std::move(services));
    finish_tasks(app);
    app.folder().type_text(utf8_from_path(game.path()));
    app.folder().check_game_folder();
    ASSERT_EQ(app.folder().last_check(), GameCheck::ReadyToInstall);
    const CatalogMod fits{.id = "fits", .name = "Fits", .version = "1", .game_versions = {"2021.4.12"}};
    const CatalogMod copy{.id = "copy", .name = "Copy", .version = "2", .game_versions = {"2021.3.5"}};
    app.account().set_catalog_games_for_test({{"2021.3.5", "games/2021.3.5.zip", ""}});
    const StatusLine refused = StatusLine::error("Close Among Us before changing its folder");

    run({game / "Among Us.exe"});
    app.mods().press_mod_button(fits, InstalledMods{});
    EXPECT_FALSE(app.mods().job_running());
    EXPECT_EQ(app.status(), refused);
    app.set_status_for_test(std::nullopt);
    app.folder().press_region_main_button(GameCheck::ReadyToInstall);
    EXPECT_FALSE(app.folder().downloading_plugins());
    EXPECT_EQ(app.status(), refused);
    // The game copy's folder is not the running game's.
    app.mods().press_mod_button(copy, InstalledMods{});
    ASSERT_TRUE(app.mods().job_running());
    finish_tasks(app);
    run({game / "2021.3.5-Copy-2/Among Us.exe"});
    app.mods().press_mod_button(copy, InstalledMods{});
    EXPECT_FALSE(app.mods().job_running());
    EXPECT_EQ(app.status(), refused);

    // Removing the region, and writing plugins that arrive once the game has started.
    write_region(game, ".");
    app.folder().check_game_folder();
    ASSERT_EQ(app.folder().last_check(), GameCheck::RegionInstalled);
    const auto config_before = game.read("BepInEx/config/daemon.unify.cfg");
    run({game / "Among Us.exe"});
    app.set_status_for_test(std::nullopt);
    app.folder().press_region_main_button(GameCheck::RegionInstalled);
    EXPECT_EQ(app.status(), refused);
    EXPECT_EQ(game.read("BepInEx/config/daemon.unify.cfg"), config_before);
    run({});
    app.folder().press_region_main_button(GameCheck::ReadyToInstall);
    ASSERT_TRUE(app.folder().downloading_plugins());
    finish_tasks(app);
    EXPECT_EQ(app.status(), refused);
    EXPECT_EQ(game.read("BepInEx/config/daemon.unify.cfg"), config_before);
    EXPECT_TRUE(testing::staging_settles(game.path()));
    std::lock_guard lock(mutex);
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].mod.id, "copy");
}

// On Windows an Epic copy starts through the Epic Games launcher, with the AppName of its manifest.
TEST(PlayEpic, AnEpicCopyStartsThroughItsLauncher) {
    TempFolder config;
    TempFolder game;
    write_ready_game(game);
    auto services = fake_services(config.path());
    services.windows = true;
    const auto folder = utf8_from_path(game.path());
    services.jobs.find_games = [folder] {
        return std::vector<FoundGame>{{folder, GameSource::Epic, "963137e4c29d4c79a81323b8fab03a40"}};
    };
    std::vector<PlayDecision> started;
    services.start_play = [&started](const PlayDecision& decision) -> Outcome<void> {
        started.push_back(decision);
        return {};
    };
    LauncherApp app(std::move(services));
    finish_tasks(app);
    app.folder().type_text(folder);
    app.folder().check_game_folder();
    app.folder().press_play();
    finish_tasks(app);
    EXPECT_EQ(app.status(), StatusLine::ok("Starting Among Us through the Epic Games Launcher..."));
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].address,
              "com.epicgames.launcher://apps/963137e4c29d4c79a81323b8fab03a40?action=launch&silent=true");
}

// The Mods tab reads the record only when something may have changed; a record changed by another
// program is seen at the next look, at most a second later.
TEST(InstalledMods, AreReadAgainWhenAnotherProgramChangesTheRecord) {
    TempFolder config;
    TempFolder game;
    write_ready_game(game);
    ASSERT_TRUE(write_installed_record(game.path(), nlohmann::json{{"a", {"a.dll"}}}));
    LauncherApp app(fake_services(config.path()));
    finish_tasks(app);
    app.folder().type_text(utf8_from_path(game.path()));
    app.account().set_catalog_mods_for_test(std::vector<CatalogMod>{{.id = "a"}, {.id = "b"}});
    app.show_tab_for_test(Tab::Mods);
    EXPECT_EQ(app.mods().installed_mod_ids(), (std::set<std::string>{"a"}));

    ASSERT_TRUE(write_installed_record(game.path(), nlohmann::json{{"a", {"a.dll"}}, {"b", {"b.dll"}}}));
    const auto start = std::chrono::steady_clock::now();
    const auto now = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    while (!app.mods().installed_mod_ids().contains("b") && now() < 20.0) {
        app.look_at_installed_files(now());
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(app.mods().installed_mod_ids(), (std::set<std::string>{"a", "b"}));

    // A game copy that "Install + game" made, deleted by hand: its row stops saying it is there.
    const CatalogMod with_game{.id = "c", .name = "C", .version = "1.0", .game_versions = {"2021.3.5"}};
    const CatalogGame package{"2021.3.5", "games/2021.3.5.zip", ""};
    app.account().set_catalog_mods_for_test(std::vector<CatalogMod>{with_game});
    app.account().set_catalog_games_for_test({package});
    const auto copy = game_copy_folder(game.path(), package, with_game);
    ASSERT_TRUE(write_installed_record(copy, nlohmann::json{{"c", {"c.dll"}}}));
    app.mods().refresh_installed_mods();
    ASSERT_TRUE(app.mods().installed_mods()->copies.contains("c"));
    std::filesystem::remove_all(copy);
    while (app.mods().installed_mods()->copies.contains("c") && now() < 40.0) {
        app.look_at_installed_files(now());
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_FALSE(app.mods().installed_mods()->copies.contains("c"));

    // Another folder is read at once; the Region tab looks at nothing.
    app.folder().type_text(utf8_from_path(config.path()));
    EXPECT_TRUE(app.mods().installed_mod_ids().empty());
    app.show_tab_for_test(Tab::Region);
    EXPECT_FALSE(app.installed_look_due());
}

}  // namespace
}  // namespace vortelin
