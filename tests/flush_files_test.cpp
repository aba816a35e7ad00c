/*
 * Runs flush_files on real files in a temporary folder and checks the outcome it returns, the
 * progress left in the JobControl and the number of live threads afterwards. The tests share two
 * helpers: one writes the files and lists them, the other waits for the thread count to fall back
 * to a value taken before the flush.
 */
#include "install/flush_files.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/os.hpp"
#include "platform/threads.hpp"
#include "support/files.hpp"
#include "support/temp_folder.hpp"

namespace vortelin {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

// A staging folder of files in folders of their own, as an unpack leaves it.
std::vector<FileToFlush> staged_files(const TempFolder& temp, int count) {
    std::vector<FileToFlush> files;
    for (int i = 0; i < count; ++i) {
        // Five folders take the files in turn and each file is 4096 bytes longer than the one
        // before: number 7 is part2/file7.bin with 29672 bytes.
        const auto name = "part" + std::to_string(i % 5) + "/file" + std::to_string(i) + ".bin";
        files.push_back({temp.write("staging/files/" + name, std::string(1000 + i * 4096, 'x')), name});
    }
    return files;
}

// Polls because threads may outlive the call that started them. The deadline is looked at only
// while the count is still too high, so a count that falls during the last sleep passes.
bool threads_end_within_seconds(int before) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (platform::live_threads() > before) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

TEST(FlushFiles, FlushesEveryFileAndCountsThem) {
    TempFolder temp;
    const auto files = staged_files(temp, 40);
    JobControl control;
    const auto before = platform::live_threads();
    auto flushed = flush_files(temp / "staging", files, "Town Of Us", &control);
    ASSERT_TRUE(flushed) << flushed.error();
    const auto progress = control.progress();
    EXPECT_EQ(progress.stage, JobStage::Flushing);
    EXPECT_EQ(progress.subject, "Town Of Us");
    EXPECT_EQ(progress.done, 40u);
    EXPECT_EQ(progress.total, 40u);
    EXPECT_TRUE(threads_end_within_seconds(before));
}

TEST(FlushFiles, AFileThatIsNotThereFailsWithItsName) {
    TempFolder temp;
    auto files = staged_files(temp, 12);
    // Put sixth among files that exist. Its name differs from its path on disk, so the check below
    // shows which of the two the failure text starts with.
    files.insert(files.begin() + 5, {temp / "staging/files/gone.dll", "BepInEx/gone.dll"});
    auto flushed = flush_files(temp / "staging", files, "Town Of Us", nullptr);
    ASSERT_FALSE(flushed);
    // Then the system's own text, which differs between systems.
    EXPECT_TRUE(flushed.error().starts_with("BepInEx/gone.dll: ")) << flushed.error();
}

TEST(FlushFiles, ACancelEndsItWithoutWaitingForTheDisk) {
    TempFolder temp;
    const auto files = staged_files(temp, 40);
    JobControl control;
    // Cancelled before the call, so the result does not depend on how fast the disk is.
    control.cancel();
    const auto before = platform::live_threads();
    auto flushed = flush_files(temp / "staging", files, "Town Of Us", &control);
    ASSERT_FALSE(flushed);
    EXPECT_EQ(flushed.error(), kCancelled);
    EXPECT_LT(control.progress().done, 40u);
    // The threads a cancelled flush leaves issue nothing more and end by themselves.
    EXPECT_TRUE(threads_end_within_seconds(before));
}

}  // namespace
}  // namespace vortelin
