/*
 * Checks the region change from the inside out: parsing one "[Region n]" section, choosing the
 * slot to write, rewriting the config on disk, and driving the same change through LauncherApp.
 * The file tests build a game folder in a TempFolder, run apply() with a fixed clock, then compare
 * the result text, the config's bytes and the exact list of names in the config folder. That
 * listing matters because a stray temporary file or an unexpected backup fails the test even when
 * the config itself is right. The app tests queue work and must call finish_tasks before they look
 * at status or files.
 */
#include "game/region_config.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <vector>

#include "mods/plugins.hpp"
#include "support/ended_process.hpp"
#include "support/fake_services.hpp"
#include "support/files.hpp"
#include "support/temp_folder.hpp"

namespace vortelin {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

constexpr auto v3_5 = GameVersion::V2021_3_5;
constexpr auto v4_12 = GameVersion::V2021_4_12;
constexpr std::string_view kAddress = "45.0.0.7";
// Passed as the current time, so the backup's file name is predictable; kBackup spells out the
// same number and has to change together with this one.
constexpr std::int64_t kClock = 1700000000;
constexpr std::string_view kBackup = "daemon.unify.backup-1700000000.cfg";
constexpr std::string_view kConfigFolder = "BepInEx/config";
constexpr std::string_view kConfig = "BepInEx/config/daemon.unify.cfg";

// The fourteen-line entry as the region plugin writes its own.
std::string entry(int slot, std::string_view name, std::string_view ip, int port) {
    std::string text = "[Region " + std::to_string(slot) + "]\n\n";
    text += "# Setting type: String\n# Default value: custom region\n";
    text += "Name = " + std::string(name) + "\n\n";
    // The space after the colon is part of the expected bytes: the config is compared whole, so
    // trimming it here would fail each test that expects an entry.
    text += "# Setting type: String\n# Default value: \n";
    text += "IP = " + std::string(ip) + "\n\n";
    text += "# Setting type: UInt16\n# Default value: 22023\n";
    text += "Port = " + std::to_string(port) + "\n\n";
    return text;
}

std::string installed_412(int slot) {
    // 22030 is the port expected for 2021.4.12, while the cases for 2021.3.5 expect 22025. The
    // "Default value: 22023" comment inside the entry stays the same for both.
    return entry(slot, "Vortelin 2021.4.12", kAddress, 22030);
}
std::string removed_412(int slot) {
    // Removal does not delete the section. It resets the name and empties the IP, which makes the
    // slot free for a later install, and the port of the removed version stays.
    return entry(slot, "custom region", "", 22030);
}

std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(folder))
        names.push_back(utf8_from_path(item.path().filename()));
    // Directory iteration has no specified order, so the names are sorted before tests compare
    // them with a literal list.
    std::sort(names.begin(), names.end());
    return names;
}

// "ok: " or "error: " and the text, so a mismatch prints readably.
std::string shown(const Outcome<std::string>& result) {
    return result ? "ok: " + *result : "error: " + result.error();
}

// Every file and folder under the game folder, with the files' content.
std::map<std::string, std::string> snapshot(const TempFolder& game) {
    std::map<std::string, std::string> items;
    for (const auto& item : fs::recursive_directory_iterator(game.path())) {
        // Names are relative to the game folder and kept in a sorted map, so two snapshots compare
        // equal whatever order the iteration took.
        const auto name = utf8_from_path(fs::relative(item.path(), game.path()));
        // Folders get a marker as content, so a folder that was newly created, even an empty one,
        // also shows up as a difference.
        items[name] = item.is_directory() ? "<folder>" : testing::read_whole_file(item.path());
    }
    return items;
}

Outcome<std::string> apply(const TempFolder& game, std::optional<GameVersion> version, bool install,
                           std::int64_t clock = kClock) {
    // Surrounding white space in the folder text must not matter.
    return apply_region(" " + utf8_from_path(game.path()) + "\t",
                        RegionChange{version, install, std::string(kAddress), clock});
}

// Pins the byte range [start, end) that a later rewrite replaces, along with the trimmed values.
// The range begins at the header text and ends where the next line starting with "[" begins, or at
// the end of the text.
TEST(ParseRegionSlot, FindsHeaderEndAndFirstValues) {
    struct Case {
        std::string label;
        std::string text;
        int slot;
        std::optional<RegionSlot> expected;
    };
    const Case cases[] = {
        {"absent", "[Region 2]\nName = a\n", 1, std::nullopt},
        {"section 10 is not slot 1", "[Region 10]\nIP = \n", 1, std::nullopt},
        {"up to the next section", "x\n[Region 1]\nName =  a b \nIP = 1.2.3.4\n[Other]\n", 1,
         RegionSlot{"a b", "1.2.3.4", 2, 39}},
        {"last section without final line feed", "[Region 3]\nIP = 9.9.9.9", 3,
         RegionSlot{"", "9.9.9.9", 0, 23}},
        {"first lines win", "[Region 1]\nName = a\nName = b\nIP = \nIP = 5.5.5.5\n", 1,
         RegionSlot{"a", "", 0, 48}},
        {"prefixes are exact", "[Region 1]\nname = a\nName=b\n IP = c\nIP= d\n", 1,
         RegionSlot{"", "", 0, 41}},
        {"carriage returns", "[Region 1]\r\nName = a\r\nIP = \r\n[Region 2]\r\n", 1,
         RegionSlot{"a", "", 0, 29}},
        {"header inside a comment", "# see [Region 1] below\n[Region 1]\nName = a\n", 1,
         RegionSlot{"", "", 6, 23}},
        {"bracket inside a line does not end the slot", "[Region 1]\nName = [x]\n", 1,
         RegionSlot{"[x]", "", 0, 22}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto slot = parse_region_slot(c.text, c.slot);
        ASSERT_EQ(slot.has_value(), c.expected.has_value());
        // The assertion above has shown that both optionals agree, so an empty one here means the
        // absence was expected and there are no fields to read.
        if (!slot) continue;
        EXPECT_EQ(slot->name, c.expected->name);
        EXPECT_EQ(slot->ip, c.expected->ip);
        EXPECT_EQ(slot->start, c.expected->start);
        EXPECT_EQ(slot->end, c.expected->end);
    }
}

// Installing takes the lowest slot from 1 to 9 that has an empty or missing IP or carries one of
// the launcher's own names. Removing goes by name alone and does not look at the IP. Numbers
// without a section are passed over, which is how slot 9 is reached when only slots 1 and 9 exist.
TEST(FindRegionSlot, LowestCompatibleSlot) {
    struct Case {
        std::string label;
        std::string text;
        bool install;
        std::optional<int> expected;
    };
    const std::string other = "[Region 1]\nName = Other\nIP = 10.0.0.1\n";
    // "empty IP before own entry" is the case that separates the two modes: with slot 2 free and
    // the own entry in slot 3, an install gives 2, while a removal on the same layout gives 3. An
    // entry named for another version is not a match, even when its IP is the launcher's address.
    const Case cases[] = {
        {"empty IP after another server", other + "[Region 2]\nName = custom region\nIP = \n", true, 2},
        {"missing IP counts as empty", other + "[Region 2]\nName = x\n", true, 2},
        {"empty IP before own entry",
         other + "[Region 2]\nIP = \n[Region 3]\nName = Vortelin 2021.4.12\nIP = 45.0.0.7\n", true, 2},
        {"own entry for removal",
         other + "[Region 2]\nIP = \n[Region 3]\nName = Vortelin 2021.4.12\nIP = 1\n", false, 3},
        {"earlier launcher's entry", "[Region 1]\nName = Vortelin Private\nIP = 1.1.1.1\n", true, 1},
        {"earlier launcher's entry for removal", "[Region 1]\nName = Vortelin Private\nIP = 1.1.1.1\n", false,
         1},
        {"another version's entry is not ours", "[Region 1]\nName = Vortelin 2021.3.5\nIP = 45.0.0.7\n", true,
         std::nullopt},
        {"names compare exactly", "[Region 1]\nName = vortelin 2021.4.12\nIP = 1\n", false, std::nullopt},
        {"removal ignores empty IPs", "[Region 1]\nIP = \n", false, std::nullopt},
        {"slots past 9 are not used", other + "[Region 10]\nIP = \n", true, std::nullopt},
        {"slot 9 is used", other + "[Region 9]\nIP = \n", true, 9},
        {"no sections", "", true, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(find_region_slot(c.text, c.install, "Vortelin 2021.4.12"), c.expected);
    }
}

// A config written by the plugin: a header comment, another server in slot 1, a free slot 2.
const std::string kHead = "## Settings file was created by plugin\n\n";
const std::string kOtherSlot = entry(1, "Other Server", "10.0.0.1", 22023);
// Shorter than what entry() writes, so a rewrite of this slot changes the length of the file and
// the text after it has to move intact.
const std::string kFreeSlot2 = "[Region 2]\nName = custom region\nIP = \nPort = 22023\n\n";
const std::string kTail = "[General]\nLogLevel = Info\n";

// Each case compares the whole file, so bytes before the slot's start and from its end onwards
// must come through unchanged while the slot becomes a full fourteen-line entry.
TEST(ApplyRegion, RewritesOnlyTheChosenSlot) {
    struct Case {
        std::string label;
        std::string before;
        GameVersion version;
        bool install;
        std::string after;
    };
    const std::string own_3_5 = entry(1, "Vortelin 2021.3.5", kAddress, 22025);
    // In "header inside a comment is taken first" the match begins at offset 8, so "# about "
    // stays, " and more" is replaced with the rest of that line, and the real section below is
    // left as it was. In "carriage returns kept outside the slot" the new entry uses plain line
    // feeds while its neighbours keep "\r\n". In "own entry further on is left alone" the free
    // slot 2 wins, so the file ends up with the same entry in slots 2 and 3.
    const Case cases[] = {
        {"install into the first free slot", kHead + kOtherSlot + kFreeSlot2 + kTail, v4_12, true,
         kHead + kOtherSlot + installed_412(2) + kTail},
        {"own entry further on is left alone", kHead + kOtherSlot + kFreeSlot2 + installed_412(3) + kTail,
         v4_12, true, kHead + kOtherSlot + installed_412(2) + installed_412(3) + kTail},
        {"remove keeps the version's port", kHead + kOtherSlot + installed_412(2) + kTail, v4_12, false,
         kHead + kOtherSlot + removed_412(2) + kTail},
        {"earlier launcher's entry is replaced",
         "[Region 1]\nName = Vortelin Private\nIP = 1.1.1.1\nPort = 1\n\n" + kTail, v4_12, true,
         installed_412(1) + kTail},
        {"earlier launcher's entry is removed", "[Region 1]\nName = Vortelin Private\nIP = 1.1.1.1\n" + kTail,
         v4_12, false, removed_412(1) + kTail},
        {"other version's entry stays on install", own_3_5 + kFreeSlot2, v4_12, true,
         own_3_5 + installed_412(2)},
        {"other version's entry stays on removal", own_3_5 + installed_412(2), v4_12, false,
         own_3_5 + removed_412(2)},
        {"last slot with final line feed", kOtherSlot + "[Region 2]\nIP = \n", v4_12, true,
         kOtherSlot + installed_412(2)},
        {"last slot without final line feed", kOtherSlot + "[Region 2]\nIP = ", v4_12, true,
         kOtherSlot + installed_412(2)},
        {"carriage returns kept outside the slot",
         "# a\r\n[Region 1]\r\nName = x\r\nIP = 1.1.1.1\r\n\r\n[Region 2]\r\nIP = \r\n\r\n[Other]\r\nx = "
         "1\r\n",
         v4_12, true,
         "# a\r\n[Region 1]\r\nName = x\r\nIP = 1.1.1.1\r\n\r\n" + installed_412(2) + "[Other]\r\nx = 1\r\n"},
        {"header inside a comment is taken first", "# about [Region 1] and more\n[Region 1]\nIP = 1.1.1.1\n",
         v4_12, true, "# about " + installed_412(1) + "[Region 1]\nIP = 1.1.1.1\n"},
        {"port of 2021.3.5", "[Region 1]\nIP = \n", v3_5, true,
         entry(1, "Vortelin 2021.3.5", kAddress, 22025)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempFolder game;
        game.write(kConfig, c.before);
        const auto result = apply(game, c.version, c.install);
        EXPECT_EQ(shown(result), c.install ? "ok: Region installed" : "ok: Region removed - backup created");
        EXPECT_EQ(game.read(kConfig), c.after);
        // The backup must hold the bytes from before the change; a backup taken after the rewrite
        // would equal c.after instead.
        EXPECT_EQ(game.read(std::string(kConfigFolder) + "/" + std::string(kBackup)), c.before);
        EXPECT_EQ(names_in(game / kConfigFolder),
                  (std::vector<std::string>{std::string(kBackup), "daemon.unify.cfg"}));
    }
}

// Without a config, a default one is created first and then goes through the ordinary path. That
// is why the config folder appears, slot 1 is free to be filled, and the backup holds the
// untouched default file.
TEST(ApplyRegion, FreshConfigInAGameWithOnlyBepInEx) {
    TempFolder game;
    game.make_folder("BepInEx");
    ASSERT_EQ(shown(apply(game, v4_12, true)), "ok: Region installed");
    EXPECT_EQ(game.read(kConfig),
              "[Region 1]\n"
              "\n"
              "# Setting type: String\n"
              "# Default value: custom region\n"
              "Name = Vortelin 2021.4.12\n"
              "\n"
              "# Setting type: String\n"
              "# Default value: \n"
              "IP = 45.0.0.7\n"
              "\n"
              "# Setting type: UInt16\n"
              "# Default value: 22023\n"
              "Port = 22030\n"
              "\n"
              "[Other]\n"
              "x = 1\n");
    const auto fresh = game.read(std::string(kConfigFolder) + "/" + std::string(kBackup));
    EXPECT_EQ(fresh, "[Region 1]\nName = custom region\nIP = \nPort = 22023\n\n[Other]\nx = 1\n");
    // 11 + 21 + 6 + 13 + 1 bytes for the region section and its blank line, then 8 + 6 for
    // "[Other]" and "x = 1", make 66. The count shows that no carriage returns were added on
    // writing.
    EXPECT_EQ(fresh.size(), 66u);
    EXPECT_EQ(names_in(game / kConfigFolder),
              (std::vector<std::string>{std::string(kBackup), "daemon.unify.cfg"}));
}

// When both configs exist only the reactor one is changed. Both start with the same free slot, so
// a write to the wrong file would be seen in either comparison.
TEST(ApplyRegion, WritesTheReactorConfigWhenPresent) {
    TempFolder game;
    game.write("BepInEx/config/daemon.unify.reactor.cfg", "[Region 1]\nIP = \n");
    game.write(kConfig, "[Region 1]\nIP = \n");
    ASSERT_EQ(shown(apply(game, v4_12, true)), "ok: Region installed");
    EXPECT_EQ(game.read("BepInEx/config/daemon.unify.reactor.cfg"), installed_412(1));
    EXPECT_EQ(game.read(kConfig), "[Region 1]\nIP = \n");
}

TEST(ApplyRegion, BackupsAreNamedByTheClock) {
    TempFolder game;
    game.write(kConfig, "[Region 1]\nIP = \n");
    ASSERT_TRUE(apply(game, v4_12, true));
    // Same second: the second backup replaces the first.
    ASSERT_TRUE(apply(game, v4_12, false));
    // The content tells which backup survived: the first held the empty slot, the second was taken
    // just before the removal and so holds the installed entry.
    EXPECT_EQ(game.read("BepInEx/config/daemon.unify.backup-1700000000.cfg"), installed_412(1));
    ASSERT_TRUE(apply(game, v4_12, true, 1700000001));
    // A clock before 1970 still has to give a usable file name: -5 ends up as backup-0, with no
    // minus sign in it.
    ASSERT_TRUE(apply(game, v4_12, false, -5));
    EXPECT_EQ(names_in(game / kConfigFolder),
              (std::vector<std::string>{"daemon.unify.backup-0.cfg", "daemon.unify.backup-1700000000.cfg",
                                        "daemon.unify.backup-1700000001.cfg", "daemon.unify.cfg"}));
}

// A killed backup write leaves its temporary file, and every backup has a name of its own: such
// leftovers go at the next change by their pattern, once the process that wrote them has ended.
TEST(ApplyRegion, TemporaryBackupsOfEndedRunsGo) {
#ifdef _WIN32
    GTEST_SKIP() << "makes an ended process with fork() and counts on init's pid 1 being alive";
#else
    TempFolder game;
    game.write(kConfig, "[Region 1]\nIP = \n");
    // The process id of a process that has already finished, used as the owner part of the
    // temporary names below.
    const auto ended = testing::ended_process();
    const auto self = std::to_string(getpid());
    // Each name misses the clean-up for a different reason: it is a finished backup, its owner is
    // still alive, or the part before ".part-" is not a backup's name. The ids of this process and
    // of pid 1 stand for live owners.
    const std::vector<std::string> kept = {
        "daemon.unify.backup-1600000000.cfg",
        "daemon.unify.backup-1600000000.cfg.part-" + self + "-4",  // this process may be writing it
        "daemon.unify.backup-1600000000.cfg.part-1-0",             // a live process (init) may be too
        "daemon.unify.backup-x.cfg.part-" + ended + "-1",          // no backup's name
        "other.plugin.cfg.part-" + ended + "-1",                   // another plugin's config
    };
    for (const auto& name : kept) game.write(std::string(kConfigFolder) + "/" + name, "keep");
    // The first clock matches a finished backup in the kept list, so only its ".part-" companion
    // may go. The other two show that any numeric clock is matched, not just that of the current
    // change.
    for (const auto* clock : {"1600000000", "1699999999", "0"}) {
        game.write(std::string(kConfigFolder) + "/daemon.unify.backup-" + clock + ".cfg.part-" + ended + "-2",
                   "half");
    }
    ASSERT_TRUE(apply(game, v4_12, true));
    // The three "half" files are left out of the expected list, so the comparison fails if one of
    // them survives or if one of the kept files is deleted.
    auto expected = kept;
    expected.push_back(std::string(kBackup));
    expected.push_back("daemon.unify.cfg");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names_in(game / kConfigFolder), expected);
#endif
}

// What the system says when a file is opened for writing where a folder stands.
std::string folder_in_the_way() {
#ifdef _WIN32
    return describe_os_error(std::error_code(5, std::system_category()));  // ERROR_ACCESS_DENIED
#else
    // The message is built by the same describe_os_error helper and not written out, because the
    // system's wording may differ between platforms.
    return describe_os_error(std::error_code(EISDIR, std::system_category()));
#endif
}

// "{BepInEx/config}" in an expected text stands for that path below the game folder, as the
// system spells it.
std::string with_path(std::string text, const TempFolder& game) {
    const auto open = text.find('{');
    // If there is no "{", the search starts at npos and finds nothing either, so the check below
    // returns texts without a placeholder unchanged.
    const auto close = text.find('}', open);
    if (open == std::string::npos || close == std::string::npos) return text;
    const auto relative = text.substr(open + 1, close - open - 1);
    // The braces are replaced too, hence the + 1. For "{BepInEx/config}" open is 0 and close is
    // 15: 14 characters form the path and 16 are replaced. Only the first placeholder in a text is
    // handled.
    return text.replace(open, close - open + 1,
                        utf8_from_path((game.path() / path_from_utf8(relative)).make_preferred()));
}

TEST(ApplyRegion, FailuresLeaveTheConfigAsItWas) {
    struct Case {
        std::string label;
        std::function<void(const TempFolder&)> prepare;
        std::optional<GameVersion> version;
        bool install;
        std::string error;
    };
    const auto config = [](std::string text) {
        // The text is captured by value because the returned function runs later, when the
        // parameter of the outer lambda is gone.
        return [text](const TempFolder& f) { f.write(kConfig, text); };
    };
    // The cases fail at different stages: version, slot search, reading, creating the folder,
    // opening the config and writing the backup. In "config not UTF-8" the byte C3 announces a
    // two-byte character, but 28 is not a continuation byte. In "nothing to remove" slot 1 is
    // free, which would do for an install but not for a removal.
    const Case cases[] = {
        {"no supported version", config("[Region 1]\nIP = \n"), std::nullopt, true,
         "Unsupported Among Us version"},
        {"no compatible slot", config("[Region 1]\nIP = 1.1.1.1\n[Region 10]\nIP = \n"), v4_12, true,
         "no compatible region slot found"},
        {"nothing to remove", config("[Region 1]\nName = Other\nIP = \n"), v4_12, false,
         "no compatible region slot found"},
        {"config not UTF-8", config("[Region 1]\nName = \xc3\x28\nIP = \n"), v4_12, true,
         "config not readable: {" + std::string(kConfig) + "}: stream did not contain valid UTF-8"},
        {"file where the config folder belongs", [](auto& f) { f.write("BepInEx/config", "x"); }, v4_12, true,
         "could not create config folder: {BepInEx/config}: Not a directory (os error 20)"},
        {"folder where the config belongs", [](auto& f) { f.make_folder(kConfig); }, v4_12, true,
         "could not create configuration: {" + std::string(kConfig) + "}: " + folder_in_the_way()},
        {"folder where the backup belongs",
         [](auto& f) {
             f.write(kConfig, "[Region 1]\nIP = \n");
             f.make_folder(std::string(kConfigFolder) + "/" + std::string(kBackup));
         },
         v4_12, true,
         "could not create backup: {" + std::string(kConfigFolder) + "/" + std::string(kBackup) +
             "}: " + folder_in_the_way()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempFolder game;
        c.prepare(game);
        // Taken after prepare, so the obstacles that a case sets up, such as a folder in the
        // config's place, must also still be there afterwards.
        const auto before = snapshot(game);
        // Failures name the file they are about.
        EXPECT_EQ(shown(apply(game, c.version, c.install)), "error: " + with_path(c.error, game));
        // No backup, no temporary file, no change.
        EXPECT_EQ(snapshot(game), before);
    }
}

// The default config is created before the slot search, and its "custom region" is not a name that
// removal accepts. The search fails before a backup is made, so the new default file is the one
// thing left behind.
TEST(ApplyRegion, RemoveWithoutConfigLeavesOnlyTheFreshFile) {
    TempFolder game;
    game.make_folder("BepInEx");
    EXPECT_EQ(shown(apply(game, v4_12, false)), "error: no compatible region slot found");
    EXPECT_EQ(names_in(game / kConfigFolder), std::vector<std::string>{"daemon.unify.cfg"});
}

TEST(ApplyRegion, EmptyFolderTextWritesNothing) {
    // White space around the folder text is trimmed, so the second text becomes empty as well and
    // must give the same error instead of being taken as a relative path.
    for (std::string_view blank : {"", "  \t"}) {
        EXPECT_EQ(shown(apply_region(blank, RegionChange{v4_12, true, std::string(kAddress), kClock})),
                  "error: invalid configuration path");
    }
}

// Links left in the config folder must not carry a write out of it.
TEST(ApplyRegion, LinksInTheConfigFolderAreReplacedNotFollowed) {
    TempFolder game;
    TempFolder elsewhere;
    // The link's target holds a free slot, so the install can succeed with content read through
    // the link; what must not happen is that the result is written back there.
    const auto outside = elsewhere.write("outside.cfg", "[Region 1]\nIP = \n");
    game.make_folder(kConfigFolder);
    std::error_code error;
    fs::create_symlink(outside, game / kConfig, error);
    // Creating links can be refused, for example to ordinary Windows accounts, and the test then
    // has nothing to check. Once the first link works, a failure of the second is a real error.
    if (error) GTEST_SKIP() << "no symbolic links here: " << error.message();
    // This link points to a file that does not exist, so a backup written through it would create
    // the target. The check that backup-target.cfg is absent detects that.
    fs::create_symlink(elsewhere / "backup-target.cfg", game / kConfigFolder / path_from_utf8(kBackup),
                       error);
    ASSERT_FALSE(error);

    ASSERT_EQ(shown(apply(game, v4_12, true)), "ok: Region installed");
    EXPECT_EQ(game.read(kConfig), installed_412(1));
    EXPECT_FALSE(fs::is_symlink(game / kConfig));
    EXPECT_EQ(testing::read_whole_file(outside), "[Region 1]\nIP = \n");
    EXPECT_FALSE(elsewhere.exists("backup-target.cfg"));

    // A dangling link where the config belongs is replaced by the fresh file.
    TempFolder second;
    second.make_folder(kConfigFolder);
    fs::create_symlink(elsewhere / "fresh-target.cfg", second / kConfig, error);
    ASSERT_FALSE(error);
    ASSERT_EQ(shown(apply(second, v4_12, true)), "ok: Region installed");
    EXPECT_FALSE(elsewhere.exists("fresh-target.cfg"));
    // The target of the dangling link cannot be read, so the content comes from the default
    // config: slot 1 filled in, followed by its "[Other]" section.
    EXPECT_EQ(second.read(kConfig), installed_412(1) + "[Other]\nx = 1\n");
}

TEST(ApplyRegion, OddContent) {
    std::string binary;
    // 131 is odd, so each run of 256 bytes holds every byte value once. The sequence begins 7,
    // 138, and 138 (8A) is a continuation byte with no lead byte before it, which makes the text
    // invalid UTF-8 from the second byte on.
    for (int i = 0; i < 4096; ++i) binary += static_cast<char>((i * 131 + 7) % 256);
    // Built with a count because a string literal converted to std::string would stop at its first
    // NUL.
    const std::string nuls(3, '\0');
    const std::string brackets(5 * 1024 * 1024, '[');
    struct Case {
        std::string label;
        std::string before;
        std::string status;
        std::string after;
    };
    // With NUL bytes and no line feeds, "IP = " does not begin a line, so the IP counts as missing
    // and the slot is free. It runs to the end of the text, and only the three bytes before the
    // header survive. In "repeated header" the second header ends the first slot, so that section
    // is replaced alone.
    const Case cases[] = {
        {"binary", binary,
         "error: config not readable: {" + std::string(kConfig) + "}: stream did not contain valid UTF-8",
         binary},
        {"NUL bytes, no line feeds", nuls + "[Region 1]" + nuls + "IP = ", "ok: Region installed",
         nuls + installed_412(1)},
        {"header only", "[Region 1]", "ok: Region installed", installed_412(1)},
        {"lone carriage return", "[Region 1]\r", "ok: Region installed", installed_412(1)},
        {"repeated header", "[Region 1]\n[Region 1]\nIP = \n", "ok: Region installed",
         installed_412(1) + "[Region 1]\nIP = \n"},
        {"5 MiB line before the slot", brackets + "\n[Region 2]\n", "ok: Region installed",
         brackets + "\n" + installed_412(2)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempFolder game;
        game.write(kConfig, c.before);
        EXPECT_EQ(shown(apply(game, v4_12, true)), with_path(c.status, game));
        // Compared inside EXPECT_TRUE so that a mismatch does not print two texts of 5 MiB.
        EXPECT_TRUE(game.read(kConfig) == c.after);
        const auto written = c.status.starts_with("ok")
                                 ? std::vector<std::string>{std::string(kBackup), "daemon.unify.cfg"}
                                 : std::vector<std::string>{"daemon.unify.cfg"};
        EXPECT_EQ(names_in(game / kConfigFolder), written);
    }
}

TEST(LauncherAppRegion, InstallShowsStatusAndChecksAgain) {
    TempFolder config;
    TempFolder game;
    game.write("Among Us.exe", "MZ");
    game.write("Among Us_Data/globalgamemanagers", "unity 2021.4.12 data");
    game.make_folder("BepInEx");
    auto services = testing::fake_services(config.path());
    services.game_server_address = std::string(kAddress);
    LauncherApp app(std::move(services));
    app.folder().set_folder(utf8_from_path(game.path()), FolderEdit::Typed);
    app.folder().check_game_folder();
    // The starting state matters: the later checks show a change only if the folder was first seen
    // as a game with BepInEx and no region.
    ASSERT_EQ(app.folder().last_check(), GameCheck::ReadyToInstall);

    app.region().apply_region(true);
    testing::finish_tasks(app);
    ASSERT_TRUE(app.status());
    EXPECT_EQ(*app.status(), StatusLine::ok("Region installed"));
    // The test does not call check_game_folder again after the change, so the new result has to
    // come from the app checking by itself when the task ends. The button text follows from that
    // result.
    EXPECT_EQ(app.folder().last_check(), GameCheck::RegionInstalled);
    EXPECT_EQ(app.region().main_button().text, "Remove region");

    app.region().apply_region(false);
    testing::finish_tasks(app);
    EXPECT_EQ(*app.status(), StatusLine::ok("Region removed - backup created"));
    EXPECT_EQ(app.folder().last_check(), GameCheck::ReadyToInstall);
    testing::finish_tasks(app);
}

// Typing another folder while the plugins download does not move them: the plugins and the region
// go to the folder "Install region" was pressed for.
TEST(LauncherAppRegion, PluginsLandInTheFolderInstallWasPressedFor) {
    TempFolder config;
    TempFolder pressed;
    TempFolder typed;
    // Both folders are equally valid games, so the outcome depends only on which one the job was
    // started for.
    for (auto* game : {&pressed, &typed}) {
        game->write("Among Us.exe", "MZ");
        game->write("Among Us_Data/globalgamemanagers", "unity 2021.4.12 data");
        game->make_folder("BepInEx");
    }
    std::promise<void> gate;
    // A shared future can be copied, which the download function needs because it captures the
    // future by value.
    auto released = gate.get_future().share();
    auto services = testing::fake_services(config.path());
    services.game_server_address = std::string(kAddress);
    services.jobs.fetch_plugins = [released](fs::path folder, std::string version,
                                             JobControl&) -> Outcome<PluginDownload> {
        // Holds the download open until the test has typed the other folder; without the wait the
        // job could finish first and the test would prove nothing.
        released.wait();
        auto staging = StagingFolder::create(folder);
        if (!staging) return Failure(std::move(staging.error()));
        PluginDownload download{folder, version, std::move(*staging), {}};
        // The staging folder has been moved into the download above, so its path is asked for
        // through the new owner and no longer through the local variable.
        const auto staged = download.staging.download("plugin-0");
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before the download is handed back.
        std::ofstream(staged, std::ios::binary) << "plugin";
        download.plugins.push_back({"region.dll", staged});
        return download;
    };
    LauncherApp app(std::move(services));
    app.folder().set_folder(utf8_from_path(pressed.path()), FolderEdit::Typed);
    app.folder().check_game_folder();
    ASSERT_EQ(app.folder().last_check(), GameCheck::ReadyToInstall);
    app.region().press_main_button(app.folder().last_check());
    // Confirms that the job is still waiting at the gate, so the folder change below really falls
    // in the middle of it.
    ASSERT_TRUE(app.region().busy());

    app.folder().set_folder(utf8_from_path(typed.path()), FolderEdit::Typed);
    gate.set_value();
    testing::finish_tasks(app);

    EXPECT_EQ(*app.status(), StatusLine::ok("Region installed"));
    EXPECT_TRUE(pressed.exists("BepInEx/plugins/region.dll"));
    EXPECT_TRUE(pressed.exists(std::string(kConfig)));
    EXPECT_FALSE(typed.exists("BepInEx/plugins"));
    EXPECT_FALSE(typed.exists(std::string(kConfig)));
    // The finished job must not put the pressed folder back into the text field; what the user
    // typed meanwhile stays.
    EXPECT_EQ(app.folder().text(), utf8_from_path(typed.path()));
}

}  // namespace
}  // namespace vortelin
