#include "game/play.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "support/files.hpp"
#include "support/folder_key.hpp"
#include "support/temp_folder.hpp"

namespace vortelin {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

const std::vector<FoundGame> kFound = {
    {"C:\\Program Files (x86)\\Steam\\steamapps\\common\\Among Us", GameSource::Steam},
    {"/home/player/.local/share/Steam/steamapps/common/Among Us", GameSource::Steam},
    {"D:\\Epic Games\\AmongUs", GameSource::Epic},
};

TEST(PlayDecision, Table) {
    const auto steam = PlayDecision{PlayRoute::Steam, "", ""};
    const auto exe = [](std::string folder) {
        return PlayDecision{PlayRoute::GameExe, "", std::move(folder)};
    };
    const auto off = [](std::string reason) {
        return PlayDecision{PlayRoute::Disabled, std::move(reason), ""};
    };
    const auto linux_only_steam = off("Only the Steam copy can be started on Linux");
    constexpr auto ready = GameCheck::ReadyToInstall;
    constexpr auto region = GameCheck::RegionInstalled;
    struct Case {
        std::string folder;
        GameCheck check;
        bool windows;
        PlayDecision expected;
    };
    const std::string steam_windows = kFound[0].folder;
    const std::string steam_linux = kFound[1].folder;
    const Case cases[] = {
        // Below "Ready to install" Play waits, whatever the folder.
        {steam_windows, GameCheck::NotChecked, true, off("Check the game folder first")},
        {steam_linux, GameCheck::NotChecked, false, off("Check the game folder first")},
        {"", GameCheck::ExeMissing, true, off("No Among Us.exe in this folder")},
        {steam_windows, GameCheck::UnsupportedVersion, true, off("Unsupported Among Us version")},
        {steam_linux, GameCheck::BepInExMissing, false, off("Install BepInEx first")},
        // Windows: a Steam copy goes through Steam, however the folder is spelled.
        {steam_windows, ready, true, steam},
        {steam_windows, region, true, steam},
        {"c:/program files (x86)/steam/steamapps/common/among us/", ready, true, steam},
        {" C:\\Program Files (x86)\\\\Steam\\.\\steamapps\\common\\Among Us\\\\ ", region, true, steam},
        // Anything else runs directly: Epic's copy, a game copy made by "Install + game", a look-alike.
        {"D:\\Epic Games\\AmongUs", region, true, exe("D:\\Epic Games\\AmongUs")},
        {"  E:\\Games\\Among Us  ", ready, true, exe("E:\\Games\\Among Us")},
        {steam_windows + "\\2021.4.12-Mod-1.0.0", ready, true, exe(steam_windows + "\\2021.4.12-Mod-1.0.0")},
        {steam_windows + " Beta", ready, true, exe(steam_windows + " Beta")},
        {"C:\\Program Files (x86)\\Steam\\steamapps\\common", ready, true,
         exe("C:\\Program Files (x86)\\Steam\\steamapps\\common")},
        // Linux: only the Steam copy, compared as Linux compares names.
        {steam_linux, ready, false, steam},
        {steam_linux + "//", region, false, steam},
        {"/home/player/.local/share/steam/steamapps/common/Among Us", ready, false, linux_only_steam},
        {"\\home\\player\\.local\\share\\Steam\\steamapps\\common\\Among Us", ready, false, linux_only_steam},
        {"D:\\Epic Games\\AmongUs", region, false, linux_only_steam},
        {"/home/player/Games/Among Us", ready, false, linux_only_steam},
        // An Epic copy is never started through Steam, even where Steam would find the same folder.
        {"/home/player/Epic/Among Us", ready, false, linux_only_steam},
    };
    for (const auto& [folder, check, windows, expected] : cases) {
        SCOPED_TRACE(folder + (windows ? " (Windows)" : " (Linux)"));
        EXPECT_EQ(decide_play(folder, check, kFound, windows), expected);
    }
    EXPECT_EQ(decide_play(steam_linux, ready, {}, false), linux_only_steam);
    EXPECT_EQ(decide_play(steam_windows, ready, {}, true), exe(steam_windows));
    const std::vector<FoundGame> epic_only = {{"/home/player/Epic/Among Us", GameSource::Epic}};
    EXPECT_EQ(decide_play("/home/player/Epic/Among Us", ready, epic_only, false), linux_only_steam);
}

TEST(PlayDecision, AnEpicCopyStartsThroughTheEpicGamesLauncher) {
    const std::vector<FoundGame> found = {
        {"D:\\Epic Games\\AmongUs", GameSource::Epic, "963137e4c29d4c79a81323b8fab03a40"},
        {"E:\\Epic\\Among Us", GameSource::Epic},  // its manifest named no AppName
    };
    const auto epic = PlayDecision{PlayRoute::Epic, "", "",
                                   "com.epicgames.launcher://apps/963137e4c29d4c79a81323b8fab03a40"
                                   "?action=launch&silent=true"};
    EXPECT_EQ(decide_play("d:/epic games/amongus/", GameCheck::ReadyToInstall, found, true), epic);
    EXPECT_EQ(decide_play("D:\\Epic Games\\AmongUs", GameCheck::RegionInstalled, found, true), epic);
    EXPECT_EQ(decide_play("E:\\Epic\\Among Us", GameCheck::ReadyToInstall, found, true),
              (PlayDecision{PlayRoute::GameExe, "", "E:\\Epic\\Among Us"}));
    EXPECT_EQ(decide_play("D:\\Epic Games\\AmongUs", GameCheck::BepInExMissing, found, true).reason,
              "Install BepInEx first");
    EXPECT_EQ(decide_play("D:\\Epic Games\\AmongUs", GameCheck::ReadyToInstall, found, false).reason,
              "Only the Steam copy can be started on Linux");
}

TEST(PlayDecision, TheEpicAddressKeepsTheAppNameOneEscapedPart) {
    struct Case {
        std::string app_name;
        std::string address;
    };
    const Case cases[] = {
        {"963137e4c29d4c79a81323b8fab03a40",
         "com.epicgames.launcher://apps/963137e4c29d4c79a81323b8fab03a40?action=launch&silent=true"},
        {"Sugar_1.2-x~y", "com.epicgames.launcher://apps/Sugar_1.2-x~y?action=launch&silent=true"},
        {"a b/../c?action=uninstall&x=%#",
         "com.epicgames.launcher://apps/a%20b%2F..%2Fc%3Faction%3Duninstall%26x%3D%25%23"
         "?action=launch&silent=true"},
        {"Zo\xc3\xab", "com.epicgames.launcher://apps/Zo%C3%AB?action=launch&silent=true"},
    };
    for (const auto& [app_name, address] : cases) {
        SCOPED_TRACE(app_name);
        EXPECT_EQ(epic_launch_address(app_name), address);
    }
}

TEST(FolderKey, WhatNamesTheSameFolder) {
    struct Case {
        std::string folder;
        bool windows;
        std::string key;
    };
    const Case cases[] = {
        {"/a/b/", false, "/a/b"},
        {"/a//./b", false, "/a/b"},
        {"/", false, "/"},
        {"//", false, "/"},
        {"a/b", false, "a/b"},
        {"/A/b\\c", false, "/A/b\\c"},
        {"/a/../b", false, "/a/../b"},
        {" \t/a \xe3\x80\x80", false, "/a"},
        {"C:\\Games\\Among Us\\", true, "c:/games/among us"},
        {"c:/GAMES//among us", true, "c:/games/among us"},
        {"C:\\", true, "c:"},
        {"\\\\Server\\Share\\Among Us", true, "//server/share/among us"},
        {"\\Games", true, "/games"},
        {"D:\\Spiele\\Zo\xc3\xab", true, "d:/spiele/zo\xc3\xab"},
        {"", true, ""},
    };
    for (const auto& [folder, windows, key] : cases) {
        SCOPED_TRACE(folder);
        EXPECT_EQ(folder_key(folder, windows), key);
    }
}

TEST(StartPlay, DisabledStartsNothing) {
    EXPECT_FALSE(start_play(PlayDecision{PlayRoute::Disabled, "Check the game folder first", ""}));
}

#ifndef _WIN32
// Waits for a file a started program writes; the start itself does not wait.
std::string wait_for_file(const fs::path& path) {
    for (int i = 0; i < 600; ++i) {
        if (auto text = read_text_file(path); text && !text->empty() && text->back() == '\n') return *text;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return "<not written>";
}

// A stand-in for the desktop's opener, first on PATH, writing down what it was asked to open.
class FakeOpener {
  public:
    FakeOpener() : path_(std::getenv("PATH") ? std::getenv("PATH") : "") {
        const auto script =
            bin_.write("xdg-open",
                       "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/opened.part\"\n"
                       "mv \"$(dirname \"$0\")/opened.part\" \"$(dirname \"$0\")/opened\"\n");
        fs::permissions(script, fs::perms::owner_all);
        setenv("PATH", (bin_.path().string() + ":" + path_).c_str(), 1);
    }
    ~FakeOpener() { setenv("PATH", path_.c_str(), 1); }
    FakeOpener(const FakeOpener&) = delete;
    FakeOpener& operator=(const FakeOpener&) = delete;

    std::string opened() const { return wait_for_file(bin_ / "opened"); }

  private:
    TempFolder bin_;
    std::string path_;
};

// The opener's answer is Play's: a missing opener and one that refuses are reported with what the
// system or the opener said, "Starting..." only follows one that took the address (ended well, or
// still running after a few seconds: Steam starting up).
TEST(StartPlay, TheOpenersAnswerIsReported) {
    struct Case {
        const char* what;
        const char* script;  // the stand-in xdg-open; none: there is no opener at all
        std::string failure;
    };
    const std::string steam_failure = "could not start Among Us through Steam: ";
    const Case cases[] = {
        {"no opener on PATH", nullptr, steam_failure + "xdg-open: No such file or directory (os error 2)"},
        {"the opener finds no handler",
         "#!/bin/sh\necho \"xdg-open: no method available for opening '$1'\" >&2\nexit 3\n",
         steam_failure + "xdg-open: no method available for opening 'steam://rungameid/945360'"},
        {"it fails without a word", "#!/bin/sh\nexit 4\n", steam_failure + "xdg-open ended with code 4"},
        {"it takes the address", "#!/bin/sh\nexit 0\n", ""},
        {"its handler stays running", "#!/bin/sh\nexec /bin/sleep 10\n", ""},
    };
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder bin;
        if (c.script) fs::permissions(bin.write("xdg-open", c.script), fs::perms::owner_all);
        setenv("PATH", bin.path().c_str(), 1);
        const auto started = start_play(PlayDecision{PlayRoute::Steam, "", ""});
        setenv("PATH", path.c_str(), 1);
        if (c.failure.empty()) {
            EXPECT_TRUE(started) << started.error();
        } else {
            ASSERT_FALSE(started);
            EXPECT_EQ(started.error(), c.failure);
        }
    }
}

// "Open folder" with no file manager service and an opener that refuses the folder says so.
TEST(ShowInFileManager, TheOpenersRefusalIsTheAnswer) {
    TempFolder bin;
    fs::permissions(
        bin.write("xdg-open",
                  "#!/bin/sh\necho \"xdg-open: no method available for opening '$1'\" >&2\nexit 3\n"),
        fs::perms::owner_all);
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", bin.path().c_str(), 1);
    const auto answer = platform::show_in_file_manager("/games/copy/Among Us.exe");
    setenv("PATH", path.c_str(), 1);
    EXPECT_FALSE(answer.accepted());
    EXPECT_EQ(opener_refusal(answer), "xdg-open: no method available for opening '/games/copy'");
}

TEST(StartPlay, SteamCopyOpensTheSteamAddress) {
    FakeOpener opener;
    ASSERT_TRUE(start_play(PlayDecision{PlayRoute::Steam, "", ""}));
    EXPECT_EQ(opener.opened(), "steam://rungameid/945360\n");
}

TEST(StartPlay, EpicCopyOpensItsLauncherAddress) {
    FakeOpener opener;
    const std::string address = "com.epicgames.launcher://apps/Sugar?action=launch&silent=true";
    ASSERT_TRUE(start_play(PlayDecision{PlayRoute::Epic, "", "", address}));
    EXPECT_EQ(opener.opened(), address + "\n");
}

TEST(StartPlay, GameExeRunsInItsOwnFolder) {
    // A script in the exe's place tells where it was started; the folder name has a space and
    // non-ASCII letters, as game folders do.
    TempFolder game;
    const auto exe = game.write("Among Us Zo\xc3\xab/Among Us.exe",
                                "#!/bin/sh\npwd > started-in.part\nmv started-in.part started-in\n");
    fs::permissions(exe, fs::perms::owner_all);
    ASSERT_TRUE(
        start_play(PlayDecision{PlayRoute::GameExe, "", utf8_from_path(game / "Among Us Zo\xc3\xab")}));
    EXPECT_EQ(wait_for_file(game / "Among Us Zo\xc3\xab/started-in"),
              (game / "Among Us Zo\xc3\xab").string() + "\n");

    EXPECT_FALSE(start_play(PlayDecision{PlayRoute::GameExe, "", utf8_from_path(game / "no such folder")}));
    EXPECT_FALSE(
        start_play(PlayDecision{PlayRoute::GameExe, "", utf8_from_path(game.path())}));  // no exe there
}
#endif

}  // namespace
}  // namespace vortelin
