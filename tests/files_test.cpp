#include "support/files.hpp"

#include <gtest/gtest.h>

#include <set>

#include "platform/missing.hpp"
#include "support/checked_read.hpp"
#include "support/ended_process.hpp"
#include "support/temp_folder.hpp"

namespace vortelin {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

#ifndef _WIN32
using testing::ended_process;
#endif

template <class T>
std::string failure_of(const Outcome<T>& outcome) {
    return outcome ? "<no failure>" : outcome.error();
}

[[maybe_unused]] std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& item : fs::directory_iterator(folder)) names.insert(item.path().filename().string());
    return names;
}

TEST(ReplaceFile, RemovesTheLeftoversOfEndedWritersOfThatFile) {
#ifdef _WIN32
    GTEST_SKIP() << "makes an ended process with fork() and counts on init's pid 1 being alive";
#else
    TempFolder folder;
    const auto ended = ended_process();
    const auto self = std::to_string(getpid());
    const std::set<std::string> kept = {
        "settings.json.part-" + self + "-7",  // this process may be writing it right now
        "settings.json.part-1-0",             // a live process (init) may be too
        "session.json.part-" + ended + "-1",  // another file's
        "settings.json.part-" + ended + "-1.bak",
        "settings.json.part-" + ended,
        "settings.json.part-x-1",
        "xsettings.json.part-" + ended + "-1",
    };
    for (const auto& name : kept) folder.write(name, "keep");
    folder.write("settings.json.part-" + ended + "-3", "left by a crash");
    folder.write("settings.json.part-" + ended + "-12", "");
    folder.make_folder("settings.json.part-" + ended + "-4");  // not a file the launcher wrote

    ASSERT_TRUE(replace_file(folder / "settings.json", std::string_view("{}")));

    auto expected = kept;
    expected.insert("settings.json");
    expected.insert("settings.json.part-" + ended + "-4");
    EXPECT_EQ(names_in(folder.path()), expected);
    EXPECT_EQ(folder.read("settings.json"), "{}");
#endif
}

// Files written once each under a name of their own: their leftovers go by the pattern of names.
TEST(RemoveLeftoverTemporaries, GoByThePatternOfTheirTargets) {
#ifdef _WIN32
    GTEST_SKIP() << "makes an ended process with fork() and counts on init's pid 1 being alive";
#else
    TempFolder folder;
    const auto ended = ended_process();
    const auto self = std::to_string(getpid());
    const std::set<std::string> kept = {
        "backup-2.part-" + self + "-1",    // this process may be writing it right now
        "backup-2.part-1-0",               // a live process (init) may be too
        "other.cfg.part-" + ended + "-1",  // a target the pattern does not take
        "backup-3",
        "backup-4.part-" + ended + "-1.x",
        ".part-" + ended + "-1",
    };
    for (const auto& name : kept) folder.write(name, "keep");
    folder.make_folder("backup-5.part-" + ended + "-1");  // not a file the launcher wrote
    folder.write("backup-1.part-" + ended + "-0", "left by a crash");
    folder.write("backup-2.part-" + ended + "-7", "left by a crash");
    folder.write("backup-2.part-9.part-" + ended + "-7", "left by a crash");

    remove_leftover_temporaries(folder.path(),
                                [](std::string_view target) { return target.starts_with("backup-"); });

    auto expected = kept;
    expected.insert("backup-5.part-" + ended + "-1");
    EXPECT_EQ(names_in(folder.path()), expected);
#endif
}

TEST(ReadFile, CapsTheSizeAndReadsTheStartOnRequest) {
    TempFolder folder;
    const auto path = folder.write("f", "0123456789");
    EXPECT_EQ(read_text_file(path, 10).value_or("<failed>"), "0123456789");
    EXPECT_EQ(failure_of(read_text_file(path, 9)), "the file is too big to read");
    EXPECT_EQ(read_text_file(path).value_or("<failed>"), "0123456789");
    EXPECT_EQ(read_file_start(path, 4).value_or(Bytes{}), (Bytes{'0', '1', '2', '3'}));
    EXPECT_EQ(read_file_start(path, 100).value_or(Bytes{}).size(), 10u);
    EXPECT_EQ(failure_of(read_file(folder.path())), "not a regular file");
    EXPECT_TRUE(failure_of(read_file(folder / "missing")).ends_with(" (os error 2)"));
}

// A failed read keeps its kind beside the text: whoever must tell "nothing there" from "there but
// unreadable" asks the failure, not the disk once more.
TEST(ReadFile, AFailureKeepsItsKind) {
    TempFolder folder;
    folder.write("file", "text");
    folder.write("latin1", std::string("caf\xe9"));
    struct Case {
        const char* what;
        fs::path path;
        bool missing;
        std::error_code refusal;  // one of the launcher's own, or none
    };
    const Case cases[] = {
        {"nothing there", folder / "missing", true, {}},
        {"below a file", folder / "file" / "below", true, {}},
        {"a folder", folder.path(), false, ReadRefusal::NotRegularFile},
        {"not UTF-8", folder / "latin1", false, ReadRefusal::NotUtf8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto read = read_text_file_checked(c.path);
        ASSERT_FALSE(read);
        EXPECT_EQ(platform::is_missing(read.error().code), c.missing);
        if (c.refusal) {
            EXPECT_EQ(read.error().code, c.refusal);
        }
        // The player's text is the one read_text_file gives.
        EXPECT_EQ(read.error().text, failure_of(read_text_file(c.path)));
    }
    const auto too_big = read_text_file_checked(folder / "file", 2);
    ASSERT_FALSE(too_big);
    EXPECT_EQ(too_big.error().code, ReadRefusal::TooBig);
    EXPECT_EQ(read_text_file_checked(folder / "file").value_or("<failed>"), "text");
}

}  // namespace
}  // namespace vortelin
