#include "mods/installed_record.hpp"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <fstream>
#include <nlohmann/json.hpp>

#include "install/placement.hpp"
#include "mods/mod_removal.hpp"
#include "support/files.hpp"
#include "support/small_disk.hpp"
#include "support/temp_folder.hpp"

namespace vortelin {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using testing::read_whole_file;
using testing::TempFolder;

constexpr std::string_view kRecord = "BepInEx/vortelin-installed.json";

std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& item : fs::directory_iterator(folder)) names.insert(item.path().filename().string());
    return names;
}

TEST(InstalledRecordWriter, ExactLayout) {
    struct Case {
        json value;
        std::string text;
    };
    const Case cases[] = {
        {json::object(), "{}"},
        {{{"m", json::array()}}, "{\n  \"m\": []\n}"},
        {{{"m", {"BepInEx/plugins/A.dll", "B.dll"}}},
         "{\n  \"m\": [\n    \"BepInEx/plugins/A.dll\",\n    \"B.dll\"\n  ]\n}"},
        {{{"b", {"x"}}, {"a", {"y"}}, {"B", json::array()}},
         "{\n  \"B\": [],\n  \"a\": [\n    \"y\"\n  ],\n  \"b\": [\n    \"x\"\n  ]\n}"},
        {{{"m", {"win\\style \"q\".dll", "\xc3\xa9.dll"}}},
         "{\n  \"m\": [\n    \"win\\\\style \\\"q\\\".dll\",\n    \"\xc3\xa9.dll\"\n  ]\n}"},
        {{{"hand", {{"k", true}, {"n", 5}}}}, "{\n  \"hand\": {\n    \"k\": true,\n    \"n\": 5\n  }\n}"},
        {json::array({1, 2}), "[\n  1,\n  2\n]"},
    };
    for (const auto& [value, text] : cases) {
        SCOPED_TRACE(text);
        TempFolder game;
        ASSERT_TRUE(write_installed_record(game.path(), value));
        EXPECT_EQ(game.read(kRecord), text);
        EXPECT_EQ(read_installed_record(game.path()), value);
        EXPECT_EQ(names_in(game / "BepInEx"),
                  std::set<std::string>{"vortelin-installed.json"});  // no temp left
    }
}

TEST(InstalledRecordWriter, FailuresNameTheRegister) {
    TempFolder bepinex_is_a_file;
    bepinex_is_a_file.write("BepInEx", "not a folder");
    TempFolder record_is_a_folder;
    record_is_a_folder.make_folder(kRecord);
    for (const auto* game : {&bepinex_is_a_file, &record_is_a_folder}) {
        auto written = write_installed_record(game->path(), {{"m", {"a"}}});
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error().rfind("could not write the register: ", 0), 0u) << written.error();
        EXPECT_NE(written.error().find(" (os error "), std::string::npos) << written.error();
    }
    EXPECT_EQ(bepinex_is_a_file.read("BepInEx"), "not a folder");
}

TEST(InstalledRecordReader, AnythingUnreadableIsAnEmptyObject) {
    for (const std::string content : {"", "not json", "{\"m\": [", "\xff\xfe{}"}) {
        SCOPED_TRACE(content);
        TempFolder game;
        game.write(kRecord, content);
        EXPECT_EQ(read_installed_record(game.path()), json::object());
        EXPECT_TRUE(installed_mod_ids(game.path()).empty());
    }
    TempFolder missing;
    EXPECT_EQ(read_installed_record(missing.path()), json::object());
    TempFolder array;
    array.write(kRecord, "[\"m\"]");
    EXPECT_EQ(read_installed_record(array.path()), json::array({"m"}));
    EXPECT_TRUE(installed_mod_ids(array.path()).empty());
    TempFolder any_value;
    any_value.write(kRecord, R"({"a": [], "b": 7})");
    EXPECT_EQ(installed_mod_ids(any_value.path()), (std::set<std::string>{"a", "b"}));
}

TEST(InstallMerge, ReplacesTheModsListAndKeepsTheRest) {
    TempFolder game;
    game.write(kRecord, R"({"other": ["x"], "m": ["old.dll", "gone.dll"], "hand": {"k": 1}})");
    ASSERT_TRUE(record_installed_files(game.path(), "m", {"new.dll"}));
    EXPECT_EQ(read_installed_record(game.path()),
              json({{"other", {"x"}}, {"m", {"new.dll"}}, {"hand", {{"k", 1}}}}));
    ASSERT_TRUE(record_installed_files(game.path(), "a", {}));
    EXPECT_EQ(game.read(kRecord).substr(0, 14), "{\n  \"a\": [],\n ");  // keys in byte order
}

TEST(InstallMerge, NumbersJsonCannotHoldExactlyComeBackAsWritten) {
    // Hand-written or from a newer launcher: values under other keys that a double cannot hold.
    const std::string numbers =
        R"("big": 1e400, "f": 1.50, "long": 123456789012345678901234567890, "n": 5, "z": -0)";
    TempFolder game;
    game.write(kRecord, "{\"hand\": {" + numbers + "}, \"m\": [\"old.dll\"], \"top\": [-1E+2]}");
    EXPECT_EQ(installed_mod_ids(game.path()), (std::set<std::string>{"hand", "m", "top"}));

    ASSERT_TRUE(record_installed_files(game.path(), "m", {"new.dll"}));
    const std::string hand =
        "  \"hand\": {\n    \"big\": 1e400,\n    \"f\": 1.50,\n    \"long\": "
        "123456789012345678901234567890,\n"
        "    \"n\": 5,\n    \"z\": -0\n  },\n";
    EXPECT_EQ(game.read(kRecord),
              "{\n" + hand + "  \"m\": [\n    \"new.dll\"\n  ],\n  \"top\": [\n    -1E+2\n  ]\n}");
    EXPECT_EQ(names_in(game / "BepInEx"),
              std::set<std::string>{"vortelin-installed.json"});  // nothing moved aside

    game.write("new.dll", "x");
    auto removed = remove_mod("m", game.path());
    ASSERT_TRUE(removed) << removed.error();
    EXPECT_EQ(removed->removed, 1u);
    EXPECT_EQ(game.read(kRecord), "{\n" + hand + "  \"top\": [\n    -1E+2\n  ]\n}");
}

// JSON that is not an object cannot hold the mod: recording nothing and calling it done would leave
// the mod's files where no removal can find them.
TEST(InstallMerge, ARecordOfAnotherKindFailsAndStaysAsItIs) {
    for (const std::string content : {"[1,2]", "[]", "\"text\"", "7", "null"}) {
        SCOPED_TRACE(content);
        TempFolder game;
        game.write(kRecord, content);
        auto recorded = record_installed_files(game.path(), "m", {"a.dll"});
        ASSERT_FALSE(recorded);
        EXPECT_EQ(recorded.error(),
                  "could not write the register: " + utf8_from_path(installed_record_path(game.path())) +
                      ": it holds JSON that is not an object");
        EXPECT_EQ(game.read(kRecord), content);
        EXPECT_EQ(names_in(game / "BepInEx"), std::set<std::string>{"vortelin-installed.json"});
    }
}

TEST(InstallMerge, AnUnreadableRecordIsKeptAsideNotOverwritten) {
    for (const std::string content : {"{\"lost\": [\"a.dll\"", "\xff\xfe not text"}) {
        SCOPED_TRACE(content);
        TempFolder game;
        game.write(kRecord, content);
        ASSERT_TRUE(record_installed_files(game.path(), "m", {"b.dll"}));
        EXPECT_EQ(read_installed_record(game.path()), json({{"m", {"b.dll"}}}));
        auto names = names_in(game / "BepInEx");
        ASSERT_EQ(names.size(), 2u);
        names.erase("vortelin-installed.json");
        const auto backup = *names.begin();
        EXPECT_EQ(backup.rfind("vortelin-installed.unreadable-", 0), 0u) << backup;
        EXPECT_EQ(game.read("BepInEx/" + backup), content);
    }
}

TEST(InstallMerge, BackupsNeverReplaceEarlierBackups) {
    TempFolder game;
    const auto now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    for (auto second = now; second < now + 5; ++second) {
        game.write("BepInEx/vortelin-installed.unreadable-" + std::to_string(second) + ".json", "earlier");
    }
    game.write(kRecord, "broken");
    ASSERT_TRUE(record_installed_files(game.path(), "m", {}));
    int earlier = 0, broken = 0;
    for (const auto& name : names_in(game / "BepInEx")) {
        if (name == "vortelin-installed.json") continue;
        const auto content = game.read("BepInEx/" + name);
        earlier += content == "earlier";
        broken += content == "broken";
    }
    EXPECT_EQ(earlier, 5);
    EXPECT_EQ(broken, 1);
}

class RemoveMod : public ::testing::Test {
  protected:
    void record(std::string_view text) { game.write(kRecord, text); }
    TempFolder game;
};

TEST_F(RemoveMod, KeepsFilesAnotherModClaims) {
    for (auto name : {"a.dll", "shared.dll", "b.dll"})
        game.write(std::string("BepInEx/plugins/") + name, "x");
    record(R"({"a": ["BepInEx/plugins/a.dll", "BepInEx/plugins/shared.dll"],
               "b": ["BepInEx/plugins/b.dll", "BepInEx/plugins/shared.dll"]})");
    auto removed = remove_mod("a", game.path());
    ASSERT_TRUE(removed) << removed.error();
    EXPECT_EQ(removed->removed, 1u);
    EXPECT_FALSE(game.exists("BepInEx/plugins/a.dll"));
    EXPECT_TRUE(game.exists("BepInEx/plugins/shared.dll"));
    EXPECT_EQ(installed_mod_ids(game.path()), std::set<std::string>{"b"});

    removed = remove_mod("b", game.path());
    ASSERT_TRUE(removed) << removed.error();
    EXPECT_EQ(removed->removed, 2u);
    EXPECT_TRUE(fs::is_directory(game / "BepInEx/plugins"));  // folders stay, even empty
    EXPECT_EQ(game.read(kRecord), "{}");
}

TEST_F(RemoveMod, AFileIsSharedHoweverTheRecordsSpellIt) {
#ifdef _WIN32
    constexpr bool kCaseBlind = true;
#else
    constexpr bool kCaseBlind = false;
#endif
    struct Case {
        std::string removed;  // as the removed mod's record spells the file
        std::string kept;     // as the other mod's record spells it
        bool shared;
    };
    const Case cases[] = {
        {"BepInEx/plugins/X.dll", "BepInEx\\plugins\\X.dll", true},
        {"BepInEx\\plugins\\X.dll", "BepInEx/plugins/X.dll", true},
        {"BepInEx/plugins/./X.dll", "BepInEx/plugins/X.dll", true},
        {"BepInEx/plugins/X.dll", "./BepInEx//plugins/X.dll", true},
        {"BepInEx/plugins/X.dll", "BepInEx/config/../plugins/X.dll", true},
        {"BepInEx/plugins/X.dll", "bepinex/PLUGINS/x.dll", kCaseBlind},
        {"BepInEx/plugins/X.dll", "BepInEx/plugins/X.dll.old", false},
        {"BepInEx/plugins/X.dll", "../BepInEx/plugins/X.dll", false},  // lands on nothing in the folder
    };
    for (const auto& [removed, kept, shared] : cases) {
        SCOPED_TRACE(removed + " / " + kept);
        game.write("BepInEx/plugins/X.dll", "x");
        const auto other = nlohmann::json({{"e", {kept}}});
        record(json({{"d", {removed}}, {"e", {kept}}}).dump());
        auto count = remove_mod("d", game.path());
        ASSERT_TRUE(count) << count.error();
        EXPECT_EQ(count->removed, shared ? 0u : 1u);
        EXPECT_EQ(game.exists("BepInEx/plugins/X.dll"), shared);
        EXPECT_EQ(read_installed_record(game.path()), other);  // names stay as the archive gave them
    }
}

TEST_F(RemoveMod, FilesAlreadyGoneAreNotCounted) {
    game.write("here.dll", "x");
    game.write("not-a-folder", "x");
    record(R"({"m": ["gone.dll", "here.dll", "here.dll", 7, "gone/x.dll", "not-a-folder/x.dll"]})");
    auto removed = remove_mod("m", game.path());
    ASSERT_TRUE(removed) << removed.error();
    EXPECT_EQ(removed->removed, 1u);
    EXPECT_TRUE(removed->complete());
    EXPECT_EQ(removal_text(*removed), "1 file removed");
    EXPECT_EQ(game.read(kRecord), "{}");
}

TEST(RemovalText, SaysWhatStayedAndWhy) {
    struct Case {
        ModRemoval removal;
        std::string text;
    };
    const Case cases[] = {
        {{0, 0, ""}, "0 files removed"},
        {{2, 0, ""}, "2 files removed"},
        {{1, 2, "a.dll: a folder is in its place"},
         "1 file removed, 2 could not be removed (a.dll: a folder is in its place)"},
    };
    for (const auto& [removal, text] : cases) EXPECT_EQ(removal_text(removal), text);
}

// A file that cannot be deleted stays in the record under the mod, so the player is told and a
// later removal can still take it; only the files that went leave the record.
TEST_F(RemoveMod, AFileThatCannotBeDeletedStaysRecorded) {
    game.write("BepInEx/plugins/a.dll", "a");
    game.write("BepInEx/plugins/blocked.dll/inside.txt", "someone's");  // a folder where a file was
    game.make_folder("BepInEx/plugins/empty.dll");
    game.write("b.dll", "b");
    record(R"({"m": ["BepInEx/plugins/a.dll", "BepInEx/plugins/blocked.dll", "gone.dll",
                    "BepInEx/plugins/empty.dll", "b.dll"], "other": ["x.dll"]})");
    auto removed = remove_mod("m", game.path());
    ASSERT_TRUE(removed) << removed.error();
    EXPECT_EQ(removed->removed, 2u);
    EXPECT_EQ(removed->not_removed, 2u);
    EXPECT_EQ(
        removal_text(*removed),
        "2 files removed, 2 could not be removed (BepInEx/plugins/blocked.dll: a folder is in its place)");
    EXPECT_FALSE(game.exists("BepInEx/plugins/a.dll"));
    EXPECT_FALSE(game.exists("b.dll"));
    EXPECT_EQ(game.read("BepInEx/plugins/blocked.dll/inside.txt"), "someone's");
    EXPECT_TRUE(fs::is_directory(game / "BepInEx/plugins/empty.dll"));
    EXPECT_EQ(
        read_installed_record(game.path()),
        json({{"m", {"BepInEx/plugins/blocked.dll", "BepInEx/plugins/empty.dll"}}, {"other", {"x.dll"}}}));

    // Once the way is clear, the next removal takes the rest and the mod leaves the record.
    fs::remove_all(game / "BepInEx/plugins/blocked.dll");
    fs::remove(game / "BepInEx/plugins/empty.dll");
    removed = remove_mod("m", game.path());
    ASSERT_TRUE(removed) << removed.error();
    EXPECT_EQ(removal_text(*removed), "0 files removed");
    EXPECT_EQ(read_installed_record(game.path()), json({{"other", {"x.dll"}}}));
}

// A link on the way to a recorded file (here to a read-only volume) is not followed: the file
// behind it stays, and stays recorded, while the rest goes.
TEST_F(RemoveMod, ALinkOnTheWayIsNotFollowed) {
    auto disk = testing::SmallDisk::mount(64 * 1024);
    if (!disk) GTEST_SKIP() << "no small disk here (needs root to mount a tmpfs)";
    std::ofstream(disk->path() / "held.dll") << "held";
    ASSERT_TRUE(disk->make_read_only());
    game.make_folder("BepInEx");
    fs::create_directory_symlink(disk->path(), game / "BepInEx/plugins");
    game.write("free.dll", "f");
    record(R"({"m": ["free.dll", "BepInEx/plugins/held.dll"]})");
    auto removed = remove_mod("m", game.path());
    ASSERT_TRUE(removed) << removed.error();
    EXPECT_EQ(removal_text(*removed), "1 file removed, 1 could not be removed (BepInEx/plugins/held.dll: " +
                                          link_refusal(game / "BepInEx/plugins") + ")");
    EXPECT_FALSE(game.exists("free.dll"));
    EXPECT_EQ(read_whole_file(disk->path() / "held.dll"), "held");
    EXPECT_EQ(read_installed_record(game.path()), json({{"m", {"BepInEx/plugins/held.dll"}}}));
}

// The system refusing the removal itself (the game folder's volume became read-only): nothing
// changes, and the failure says why.
TEST_F(RemoveMod, TheSystemsRefusalIsNamedAndChangesNothing) {
    auto disk = testing::SmallDisk::mount(64 * 1024);
    if (!disk) GTEST_SKIP() << "no small disk here (needs root to mount a tmpfs)";
    const auto folder = disk->path();
    fs::create_directories(folder / "BepInEx/plugins");
    std::ofstream(folder / "BepInEx/plugins/a.dll") << "a";
    std::ofstream(folder / "BepInEx/vortelin-installed.json") << R"({"m": ["BepInEx/plugins/a.dll"]})";
    ASSERT_TRUE(disk->make_read_only());
    auto removed = remove_mod("m", folder);
    ASSERT_FALSE(removed);
    EXPECT_NE(removed.error().find("Read-only file system"), std::string::npos) << removed.error();
    EXPECT_EQ(read_whole_file(folder / "BepInEx/plugins/a.dll"), "a");
    EXPECT_EQ(read_installed_record(folder), json({{"m", {"BepInEx/plugins/a.dll"}}}));
}

// What a player meets on Windows: the game (or a virus scanner) holds the DLL open without
// letting others delete it. The removal is one step: the mod stays as it was, whole.
TEST_F(RemoveMod, AFileHeldOpenLeavesTheModAsItWas) {
#ifndef _WIN32
    GTEST_SKIP() << "POSIX has no sharing modes: a file held open is still deleted";
#else
    const auto file = game.write("BepInEx/plugins/Town.dll", "town");
    game.write("town.txt", "t");
    const std::string text = R"({"town": ["BepInEx/plugins/Town.dll", "town.txt"]})";
    record(text);
    // Sharing modes belong to each handle, so a handle of this process stands for the game's.
    HANDLE held = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    auto removed = remove_mod("town", game.path());
    CloseHandle(held);
    ASSERT_FALSE(removed);
    EXPECT_NE(removed.error().find("BepInEx/plugins/Town.dll: The file is in use by another program"),
              std::string::npos)
        << removed.error();
    EXPECT_EQ(game.read("BepInEx/plugins/Town.dll"), "town");
    EXPECT_EQ(game.read("town.txt"), "t");
    EXPECT_EQ(game.read(kRecord), text);

    removed = remove_mod("town", game.path());
    ASSERT_TRUE(removed) << removed.error();
    EXPECT_EQ(removal_text(*removed), "2 files removed");
    EXPECT_EQ(game.read(kRecord), "{}");
#endif
}

TEST_F(RemoveMod, NamesThatLeaveTheFolderAreNotFollowed) {
    const auto outside = game.write("outside.txt", "keep");
    fs::create_directories(game / "game");
    game.write("game/BepInEx/vortelin-installed.json",
               R"({"m": ["../outside.txt", ")" + outside.generic_string() +
                   R"(", "..\\outside.txt", "a/../../outside.txt"]})");
    auto removed = remove_mod("m", game / "game");
    ASSERT_TRUE(removed) << removed.error();
    EXPECT_EQ(removed->removed, 0u);
    EXPECT_EQ(game.read("outside.txt"), "keep");
}

TEST_F(RemoveMod, NotInTheRegister) {
    for (const std::string text : {R"({"m": []})", R"({"m": [1, null]})", R"({"m": "a.dll"})",
                                   R"({"other": ["a"]})", R"(["m"])", "broken"}) {
        SCOPED_TRACE(text);
        record(text);
        auto removed = remove_mod("m", game.path());
        ASSERT_FALSE(removed);
        EXPECT_EQ(removed.error(), "m is not in the register");
        EXPECT_EQ(game.read(kRecord), text);  // nothing changes
    }
}

}  // namespace
}  // namespace vortelin
