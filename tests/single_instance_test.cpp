// One launcher per settings folder: a second start hands over to the first and ends.
#include "platform/single_instance.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "support/temp_folder.hpp"

#ifndef _WIN32
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

namespace vortelin {
namespace {

using platform::SingleInstance;
using Claim = SingleInstance::Claim;
using testing::TempFolder;

bool eventually(const std::function<bool()>& condition) {
    const auto give_up_at = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > give_up_at) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

TEST(SingleInstance, ASecondStartAsksTheFirstToComeForward) {
    TempFolder config;
    auto first = SingleInstance::claim(config.path());
    ASSERT_EQ(first.result(), Claim::First);
    std::atomic<int> raised{0};
    first.watch([&] { ++raised; });

    for (int start = 1; start <= 3; ++start) {
        EXPECT_EQ(SingleInstance::claim(config.path()).result(), Claim::OtherRunning);
        EXPECT_TRUE(eventually([&] { return raised >= start; })) << "start " << start;
    }
    // Launchers with settings of their own (tests, other users) never meet.
    TempFolder other;
    EXPECT_EQ(SingleInstance::claim(other.path()).result(), Claim::First);
}

// Before it starts the downloaded version, the running launcher lets go; the new one is then first.
TEST(SingleInstance, ReleasedItLetsTheNextStartBeFirst) {
    TempFolder config;
    auto first = SingleInstance::claim(config.path());
    ASSERT_EQ(first.result(), Claim::First);
    first.watch([] {});
    first.release();
    auto next = SingleInstance::claim(config.path());
    EXPECT_EQ(next.result(), Claim::First);
    std::atomic<bool> raised{false};
    next.watch([&] { raised = true; });
    EXPECT_EQ(SingleInstance::claim(config.path()).result(), Claim::OtherRunning);
    EXPECT_TRUE(eventually([&] { return raised.load(); }));
}

// The version it started did not take over: put back, the launcher takes its claim again (once the
// new one has ended) and answers later starts as before.
TEST(SingleInstance, TakenBackAfterANewVersionDidNotTakeOver) {
    TempFolder config;
    auto first = SingleInstance::claim(config.path());
    ASSERT_EQ(first.result(), Claim::First);
    std::atomic<int> raised{0};
    first.watch([&] { ++raised; });
    EXPECT_TRUE(first.reclaim());  // never let go: nothing to take back

    first.release();
    std::thread late_version_ends;
    {
        auto late = std::make_shared<SingleInstance>(SingleInstance::claim(config.path()));
        ASSERT_EQ(late->result(), Claim::First);
        late_version_ends = std::thread([late]() mutable {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            late->release();
        });
    }
    EXPECT_TRUE(first.reclaim());  // waits for the late one to let go
    late_version_ends.join();
    EXPECT_EQ(SingleInstance::claim(config.path()).result(), Claim::OtherRunning);
    EXPECT_TRUE(eventually([&] { return raised >= 1; }));

    // A start that never was the first has nothing to take back.
    auto second = SingleInstance::claim(config.path());
    EXPECT_EQ(second.result(), Claim::OtherRunning);
    EXPECT_FALSE(second.reclaim());
}

#ifndef _WIN32
// A file where the FIFO belongs (left by anything) is replaced by the one who holds the lock.
TEST(SingleInstance, AFileInThePlaceOfTheSignalIsReplaced) {
    TempFolder config;
    config.write("launcher.raise", "not a FIFO");
    auto first = SingleInstance::claim(config.path());
    ASSERT_EQ(first.result(), Claim::First);
    std::atomic<bool> raised{false};
    first.watch([&] { raised = true; });
    EXPECT_EQ(SingleInstance::claim(config.path()).result(), Claim::OtherRunning);
    EXPECT_TRUE(eventually([&] { return raised.load(); }));
}

// A launcher killed at any moment never blocks the next start: the system drops its lock with it.
TEST(SingleInstance, AKilledLauncherNeverBlocksTheNextStart) {
    TempFolder config;
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto claim = SingleInstance::claim(config.path());
        const char byte = claim.result() == Claim::First ? 'f' : 'x';
        (void)!write(ready[1], &byte, 1);
        pause();
        _exit(0);
    }
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    EXPECT_EQ(byte, 'f');
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    close(ready[0]);
    close(ready[1]);
    EXPECT_EQ(SingleInstance::claim(config.path()).result(), Claim::First);
}

// Programs the launcher starts (a browser, the game) outlive it; they must not take the lock along.
TEST(SingleInstance, ProgramsItStartsDoNotKeepTheLock) {
    TempFolder config;
    auto first = SingleInstance::claim(config.path());
    ASSERT_EQ(first.result(), Claim::First);
    pid_t sleeper = 0;
    char sleep_program[] = "sleep";
    char seconds[] = "30";
    char* arguments[] = {sleep_program, seconds, nullptr};
    ASSERT_EQ(posix_spawnp(&sleeper, "sleep", nullptr, nullptr, arguments, environ), 0);
    first.release();
    // Were the lock inherited, the sleeper would hold it for its 30 s and no start would be first.
    // (The system closes close-on-exec descriptors a moment after the spawning call returns.)
    EXPECT_TRUE(eventually([&] { return SingleInstance::claim(config.path()).result() == Claim::First; }));
    kill(sleeper, SIGKILL);
    waitpid(sleeper, nullptr, 0);
}
#endif

}  // namespace
}  // namespace vortelin
