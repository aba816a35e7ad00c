// When each mod was installed, updated or rolled back: the file read back from the game folder,
// which is outside input.
#include "mods/install_times.hpp"

#include <gtest/gtest.h>

#include "support/temp_folder.hpp"

namespace vortelin {
namespace {

using testing::TempFolder;

// Relative to the game folder. The tests put the file there themselves, because the two text
// functions only return the new content.
constexpr std::string_view kTimes = "BepInEx/vortelin-install-times.json";

TEST(InstallTimes, WrittenTextReadsBackAndKeepsTheOthers) {
    TempFolder game;
    EXPECT_EQ(read_install_times(game.path()), InstallTimes{});
    // Each call builds the whole file's text from what is on disk, so its result has to be written
    // before the next call or an entry would be lost. The third write replaces "a", whose
    // 1767542400 becomes 1767542600, and leaves "b" alone.
    game.write(kTimes, install_times_text_with(game.path(), "a", {1767542400, InstallChange::Installed}));
    game.write(kTimes, install_times_text_with(game.path(), "b", {1767542500, InstallChange::RolledBack}));
    game.write(kTimes, install_times_text_with(game.path(), "a", {1767542600, InstallChange::Updated}));
    EXPECT_EQ(read_install_times(game.path()),
              (InstallTimes{{"a", {1767542600, InstallChange::Updated}},
                            {"b", {1767542500, InstallChange::RolledBack}}}));
    game.write(kTimes, install_times_text_without(game.path(), "a"));
    EXPECT_EQ(read_install_times(game.path()),
              (InstallTimes{{"b", {1767542500, InstallChange::RolledBack}}}));
}

TEST(InstallTimes, AnythingNotWrittenByTheLauncherIsLeftOut) {
    // "[1]" and "\"x\"" are valid JSON but not objects, and the last text is cut off before its
    // closing braces. Each reads as no times, not as an error.
    for (const std::string content : {"", "not json", "[1]", "\"x\"", "{\"a\": {\"at\": 1767542400"}) {
        SCOPED_TRACE(content);
        TempFolder game;
        game.write(kTimes, content);
        EXPECT_EQ(read_install_times(game.path()), InstallTimes{});
    }
    TempFolder mixed;
    // Entries are judged one by one, so a bad one drops out without taking "kept" with it. The
    // upper bound is tight: 253402300800 is the first second of the year 10000 in UTC.
    mixed.write(kTimes, R"({
        "kept": {"at": 1767542400, "change": "updated"},
        "text time": {"at": "1767542400", "change": "updated"},
        "fraction": {"at": 1767542400.5, "change": "updated"},
        "before 2015": {"at": 1000, "change": "installed"},
        "after 9999": {"at": 253402300800, "change": "installed"},
        "negative": {"at": -1767542400, "change": "installed"},
        "other word": {"at": 1767542400, "change": "deleted"},
        "no word": {"at": 1767542400},
        "a version": "1.2.0"
    })");
    EXPECT_EQ(read_install_times(mixed.path()),
              (InstallTimes{{"kept", {1767542400, InstallChange::Updated}}}));
    // A folder in the file's place reads as none, and a write over it says so elsewhere.
    TempFolder folder_in_its_place;
    folder_in_its_place.make_folder(kTimes);
    EXPECT_EQ(read_install_times(folder_in_its_place.path()), InstallTimes{});
}

}  // namespace
}  // namespace vortelin
