// The launcher replacing itself: the verified file takes the running program's name, the old file
// waits aside until the new version's first frame, and a new version that never gets there is taken
// out again. Real files in a temp folder; the program that runs while its file moves is the stand-in
// game (under Wine on the Windows build, where renaming a running program is what counts).
#include "update/in_place_update.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

#include "platform/os.hpp"
#include "support/child_process.hpp"
#include "support/files.hpp"
#include "support/temp_folder.hpp"

namespace vortelin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ChildProcess;
using testing::TempFolder;

class InPlaceUpdate : public ::testing::Test {
  protected:
    TempFolder folder;
    fs::path program = folder.write("Vortelin Launcher.exe", "old version");
    fs::path verified = folder.write("Vortelin-Launcher-1.5.0.exe", "new version");
    fs::path marker = folder.path() / "update-hand-off";
    fs::path aside = folder.path() / "Vortelin Launcher.exe.old";
};

TEST_F(InPlaceUpdate, TheNewVersionTakesTheProgramsNameAndTheOldWaitsAside) {
    auto swapped = swap_in_update(program, verified);
    ASSERT_TRUE(swapped) << swapped.error();
    EXPECT_EQ(swapped->program, program);
    EXPECT_EQ(swapped->aside, aside);
    EXPECT_EQ(folder.read("Vortelin Launcher.exe"), "new version");
    EXPECT_EQ(folder.read("Vortelin Launcher.exe.old"), "old version");
    EXPECT_FALSE(fs::exists(verified));

    ASSERT_TRUE(put_back(*swapped));
    EXPECT_EQ(folder.read("Vortelin Launcher.exe"), "old version");
    EXPECT_EQ(folder.read("Vortelin Launcher.exe.failed"), "new version");
    EXPECT_FALSE(fs::exists(aside));
}

TEST_F(InPlaceUpdate, AFailedSwapLeavesTheProgramAsItWas) {
    fs::remove(verified);
    folder.write("Vortelin Launcher.exe.old", "left by an earlier update");
    const auto swapped = swap_in_update(program, verified);
    ASSERT_FALSE(swapped);
    EXPECT_NE(swapped.error().find("Vortelin-Launcher-1.5.0.exe"), std::string::npos) << swapped.error();
    EXPECT_EQ(folder.read("Vortelin Launcher.exe"), "old version");
}

// The old launcher's side of the hand-off, with the new launcher played by what start does.
TEST_F(InPlaceUpdate, TheOldLauncherEndsOnlyOnceTheNewOneHasDrawn) {
    std::vector<std::string> arguments;
    std::thread new_launcher;
    const auto starts_and_draws = [&](const fs::path& started, const std::vector<std::string>& given) {
        EXPECT_EQ(started, program);
        arguments = given;
        new_launcher = std::thread([&] {
            std::this_thread::sleep_for(50ms);
            EXPECT_TRUE(announce_first_frame(marker));
        });
        return std::optional<HasEnded>(HasEnded{});
    };
    const auto done = restart_into_update(program, verified, marker, "1.5.0", starts_and_draws, 30s, nullptr);
    new_launcher.join();
    ASSERT_TRUE(done) << done.error();
    EXPECT_EQ(arguments, std::vector<std::string>{std::string(kFinishUpdateOption)});
    EXPECT_EQ(folder.read("Vortelin Launcher.exe"), "new version");
    EXPECT_TRUE(remove_when_free(aside, 5s));
    EXPECT_FALSE(fs::exists(aside));
}

TEST_F(InPlaceUpdate, ANewVersionThatDoesNotComeUpIsTakenOutAgain) {
    enum class Start { Refused, Runs, EndsAtOnce };
    struct Case {
        const char* name;
        Start start;
        std::chrono::milliseconds bound;
        const char* text;
    };
    const Case cases[] = {
        {"cannot start", Start::Refused, 200ms,
         "Version 1.5.0 could not be started, so this version was put back"},
        {"never draws", Start::Runs, 200ms,
         "Version 1.5.0 did not open its window within 200 ms, so this version was put back"},
        // Not waited for until the bound: an ended program draws nothing.
        {"ends at once", Start::EndsAtOnce, 600s,
         "Version 1.5.0 ended before it opened its window, so this version was put back"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        folder.write("Vortelin Launcher.exe", "old version");
        folder.write("Vortelin-Launcher-1.5.0.exe", "new version");
        const auto start = [&](const fs::path&, const std::vector<std::string>&) -> std::optional<HasEnded> {
            if (c.start == Start::Refused) return std::nullopt;
            return HasEnded([&c] { return c.start == Start::EndsAtOnce; });
        };
        const auto done = restart_into_update(program, verified, marker, "1.5.0", start, c.bound, nullptr);
        ASSERT_FALSE(done);
        EXPECT_EQ(done.error(), c.text);
        EXPECT_EQ(folder.read("Vortelin Launcher.exe"), "old version");
        EXPECT_FALSE(fs::exists(aside));
        // A new version that comes up after all finds it was given up on, and ends.
        if (c.start != Start::Refused) {
            EXPECT_FALSE(announce_first_frame(marker));
        }
    }
}

// A new version that drew its first frame and ended at once after had taken over all the same.
TEST_F(InPlaceUpdate, ANewVersionThatEndsAfterItsFirstFrameHasTakenOver) {
    const auto draws_and_ends = [&](const fs::path&,
                                    const std::vector<std::string>&) -> std::optional<HasEnded> {
        EXPECT_TRUE(announce_first_frame(marker));
        return HasEnded([] { return true; });
    };
    const auto done = restart_into_update(program, verified, marker, "1.5.0", draws_and_ends, 600s, nullptr);
    ASSERT_TRUE(done) << done.error();
    EXPECT_EQ(folder.read("Vortelin Launcher.exe"), "new version");
}

// The new launcher's side, after its first frame.
TEST_F(InPlaceUpdate, TheNewLauncherRemovesTheOldFileUnlessItWasGivenUpOn) {
    folder.write("Vortelin Launcher.exe.old", "old version");
    ASSERT_TRUE(announce_first_frame(marker));  // the old launcher gave up first
    EXPECT_FALSE(finish_update(program, marker, 5s));
    EXPECT_TRUE(fs::exists(aside));

    fs::remove(marker);
    folder.write("Vortelin Launcher.exe.failed", "a version that failed to start before");
    EXPECT_TRUE(finish_update(program, marker, 5s));
    EXPECT_FALSE(fs::exists(aside));
    EXPECT_FALSE(fs::exists(marker));
    EXPECT_FALSE(fs::exists(folder.path() / "Vortelin Launcher.exe.failed"));
}

// The program's file moves while it runs, and its old file goes once it has ended.
TEST_F(InPlaceUpdate, ARunningProgramsFileMovesAsideAndGoesWhenItEnds) {
    const auto tests = platform::executable_path().value_or(fs::path()).parent_path();
    const auto stand_in =
        tests / (platform::kWindows ? "vortelin-stand-in-game.exe" : "vortelin-stand-in-game");
    ASSERT_TRUE(fs::exists(stand_in)) << utf8_from_path(stand_in);
    fs::copy_file(stand_in, program, fs::copy_options::overwrite_existing);
    const auto lifeline = folder.write("lifeline", "");
    auto running = ChildProcess::start(program, {utf8_from_path(program), utf8_from_path(lifeline)});
    ASSERT_TRUE(running);

    auto swapped = swap_in_update(program, verified);
    ASSERT_TRUE(swapped) << swapped.error();
    EXPECT_EQ(folder.read("Vortelin Launcher.exe"), "new version");
    fs::remove(lifeline);
    running.reset();
    EXPECT_TRUE(remove_when_free(aside, 30s));
    EXPECT_FALSE(fs::exists(aside));
}

// How the old launcher starts the new one: the start tells when that program has ended, so a new
// version that ends before its first frame is not waited for until the bound.
TEST_F(InPlaceUpdate, TheStartedNewVersionIsSeenToEnd) {
    const auto tests = platform::executable_path().value_or(fs::path()).parent_path();
    const auto stand_in =
        tests / (platform::kWindows ? "vortelin-stand-in-game.exe" : "vortelin-stand-in-game");
    const auto lifeline = folder.write("lifeline", "");
    const auto ended = platform::start_watched(utf8_from_path(stand_in), {utf8_from_path(lifeline)});
    ASSERT_TRUE(ended);
    EXPECT_FALSE((*ended)());  // it runs while its lifeline is there
    fs::remove(lifeline);
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!(*ended)() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
    EXPECT_TRUE((*ended)());
    EXPECT_FALSE(platform::start_watched(utf8_from_path(folder.path() / "no such program"), {}));
}

}  // namespace
}  // namespace vortelin
