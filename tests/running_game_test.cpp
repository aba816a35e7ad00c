// The running game as the system lists it: a stand-in program copied as "Among Us.exe" into a game
// folder and started by the test (on Windows, under Wine here), then the real process query, and
// LauncherApp refusing to change that folder while it runs.
#include "game/running_game.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/launcher_app.hpp"
#include "game/game_finder.hpp"
#include "platform/os.hpp"
#include "support/child_process.hpp"
#include "support/fake_services.hpp"
#include "support/files.hpp"
#include "support/temp_folder.hpp"

namespace vortelin {
namespace {

namespace fs = std::filesystem;
using testing::ChildProcess;
using testing::TempFolder;

fs::path stand_in_program() {
    const auto tests = platform::executable_path().value_or(fs::path()).parent_path();
    return tests / (platform::kWindows ? "vortelin-stand-in-game.exe" : "vortelin-stand-in-game");
}

bool runs_in(const fs::path& folder) {
    return runs_from(running_game_folders(running_game_programs()), folder_identity(utf8_from_path(folder)));
}

// Asks the system until it gives that answer about folder; a process starts and ends on its own time.
bool eventually(const fs::path& folder, bool running) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (runs_in(folder) != running) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// A game folder with the stand-in as its Among Us.exe; it runs while lifeline exists.
class StandInGame : public ::testing::Test {
  protected:
    fs::path game_folder(std::string_view relative) {
        const auto folder = root.make_folder(relative);
        fs::copy_file(stand_in_program(), folder / "Among Us.exe");
        return folder;
    }

    std::unique_ptr<ChildProcess> start(const fs::path& program, std::string first_word,
                                        const std::vector<std::string>& environment = {}) {
        return ChildProcess::start(program, {std::move(first_word), utf8_from_path(lifeline)}, environment);
    }

    TempFolder root;
    fs::path lifeline = root.write("lifeline", "");
};

TEST_F(StandInGame, TheProcessListNamesTheFolderItRunsFrom) {
    ASSERT_TRUE(fs::exists(stand_in_program())) << utf8_from_path(stand_in_program());
    const auto game = game_folder("Games/Among Us Zo\xc3\xab");
    const auto other = game_folder("Other/Among Us");
    EXPECT_FALSE(runs_in(game));

    auto process = start(game / "Among Us.exe", utf8_from_path(game / "Among Us.exe"));
    ASSERT_TRUE(process);
    EXPECT_TRUE(eventually(game, true));
    EXPECT_FALSE(runs_in(other));
    EXPECT_FALSE(runs_in(root.path() / "Games"));

    process.reset();
    EXPECT_TRUE(eventually(game, false));
}

TEST_F(StandInGame, LauncherAppRefusesToChangeTheFolderWhileTheGameRuns) {
    const auto game = game_folder("Among Us");
    root.write("Among Us/Among Us_Data/globalgamemanagers", std::string("xx2021.4.12\x01yy", 15));
    root.make_folder("Among Us/BepInEx");
    TempFolder config;
    auto services = testing::fake_services(config.path());
    services.running_games = running_game_programs;
    int jobs_started = 0;
    services.jobs.mod_job = [&jobs_started](ModJob, JobControl&) -> Outcome<ModJobDone> {
        ++jobs_started;
        return ModRemoved{"0 files removed"};
    };
    LauncherApp app(std::move(services));
    testing::finish_tasks(app);
    app.folder().set_folder(utf8_from_path(game), FolderEdit::Typed);
    app.folder().check_game_folder();
    ASSERT_EQ(app.folder().last_check(), GameCheck::ReadyToInstall);
    const CatalogMod mod{.id = "town", .name = "Town", .version = "1.0", .game_versions = {"2021.4.12"}};

    auto process = start(game / "Among Us.exe", utf8_from_path(game / "Among Us.exe"));
    ASSERT_TRUE(process);
    ASSERT_TRUE(eventually(game, true));
    app.mods().press_mod_button(mod, InstalledMods{});
    EXPECT_FALSE(app.mods().job_running());
    EXPECT_EQ(app.status(), StatusLine::error("Close Among Us before changing its folder"));
    app.set_status_for_test(std::nullopt);
    app.region().press_main_button(GameCheck::ReadyToInstall);
    EXPECT_FALSE(app.region().busy());
    EXPECT_EQ(app.status(), StatusLine::error("Close Among Us before changing its folder"));

    process.reset();
    ASSERT_TRUE(eventually(game, false));
    app.mods().press_mod_button(mod, InstalledMods{});
    ASSERT_TRUE(app.mods().job_running());
    testing::finish_tasks(app);
    EXPECT_EQ(jobs_started, 1);
}

#ifndef _WIN32
// Wine runs a Windows program inside its own loader: the program file is Wine's, the command line
// names the game as a Windows path (through the drives of the process's prefix) or a unix one. The
// stand-in plays Wine's loader here, under a name of its own.
TEST_F(StandInGame, WinesProgramsAreKnownByTheirCommandLine) {
    const auto loader = root / "wine64-preloader";
    fs::copy_file(stand_in_program(), loader);
    const auto prefix = root.make_folder("prefix");
    fs::create_directories(prefix / "dosdevices");
    fs::create_directory_symlink("../drive_c", prefix / "dosdevices/c:");
    fs::create_directory_symlink("/", prefix / "dosdevices/z:");
    const auto in_drive_c = game_folder("prefix/drive_c/Games/Among Us");
    const auto in_library = game_folder("Steam Library/steamapps/common/Among Us");
    std::string windows_library = "Z:" + utf8_from_path(in_library / "Among Us.exe");
    for (auto& c : windows_library) {
        if (c == '/') c = '\\';
    }
    const std::string with_prefix = "WINEPREFIX=" + utf8_from_path(prefix);
    // No WINEPREFIX, and no ~/.wine in HOME: Wine's default prefix maps Z: to the root.
    const std::string default_prefix = "HOME=" + utf8_from_path(root / "home without wine");

    struct Case {
        std::string what;
        std::string first_word;
        std::vector<std::string> environment;
        fs::path folder;
    };
    const Case cases[] = {
        {"drive C of the prefix", "C:\\Games\\Among Us\\Among Us.exe", {with_prefix}, in_drive_c},
        {"drive Z of the prefix", windows_library, {with_prefix}, in_library},
        {"drive Z of the default prefix", windows_library, {default_prefix}, in_library},
        {"a unix path", utf8_from_path(in_library / "Among Us.exe"), {with_prefix}, in_library},
        {"another letter case", "c:\\Games\\Among Us\\among us.EXE", {with_prefix}, in_drive_c},
    };
    for (const auto& [what, first_word, environment, folder] : cases) {
        SCOPED_TRACE(what);
        auto process = start(loader, first_word, environment);
        ASSERT_TRUE(process);
        EXPECT_TRUE(eventually(folder, true));
        process.reset();
        EXPECT_TRUE(eventually(folder, false));
    }

    // A drive the prefix does not have, or a program of another name, is no game of these folders.
    auto elsewhere = start(loader, "D:\\Games\\Among Us\\Among Us.exe", {with_prefix});
    auto other_program = start(loader, "C:\\Games\\Among Us\\Among Us Helper.exe", {with_prefix});
    ASSERT_TRUE(elsewhere && other_program);
    // posix_spawn returns once the program runs: both are there, and neither counts.
    EXPECT_FALSE(runs_in(in_drive_c));
    EXPECT_FALSE(runs_in(in_library));
}
#endif

}  // namespace
}  // namespace vortelin
