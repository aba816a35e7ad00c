#include "support/files.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>

#include "support/temp_folder.hpp"

namespace vortelin {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

// The id of a process that has ended (and been reaped).
std::string ended_process() {
    const pid_t child = fork();
    if (child == 0) _exit(0);
    int status = 0;
    waitpid(child, &status, 0);
    return std::to_string(child);
}

template <class T>
std::string failure_of(const Outcome<T>& outcome) {
    return outcome ? "<no failure>" : outcome.error();
}

std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& item : fs::directory_iterator(folder)) names.insert(item.path().filename().string());
    return names;
}

TEST(ReplaceFile, RemovesTheLeftoversOfEndedWritersOfThatFile) {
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

}  // namespace
}  // namespace vortelin
