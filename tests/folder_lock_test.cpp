#include "install/folder_lock.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "app/launcher_app.hpp"
#include "mods/mod_job.hpp"
#include "platform/os.hpp"
#include "support/fake_services.hpp"
#include "support/files.hpp"
#include "support/temp_folder.hpp"
#include "support/zip_builder.hpp"

#ifdef _WIN32
#define popen _popen
#define pclose _pclose
#endif

namespace vortelin {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

// The job driver is built beside the tests.
fs::path job_driver() {
    const auto tests = platform::executable_path().value_or(fs::path()).parent_path();
    return tests / (platform::kWindows ? "job-driver.exe" : "job-driver");
}

std::string quoted(const fs::path& path) {
    return "\"" + utf8_from_path(path) + "\"";
}

// A command line for popen. POSIX: the shell runs the driver in its own place, so a kill is not
// reported by a shell left behind. Windows: cmd takes away the outermost pair of quotes.
std::string command_line(const std::string& words) {
    return platform::kWindows ? "\"" + words + "\"" : "exec " + words;
}

// Another launcher process holding a folder's lock: the job driver's "hold", which lets go when its
// input closes, or dies as a kill -9 would when it reads "die".
class OtherLauncher {
  public:
    explicit OtherLauncher(const fs::path& folder) {
        const auto ready = signals_.path() / "locked";
        const auto command =
            command_line(quoted(job_driver()) + " hold " + quoted(folder) + " " + quoted(ready));
        pipe_ = popen(command.c_str(), "w");
        if (!pipe_) return;
        // It says so once it holds the lock (a poll for that, not a fixed wait).
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            if (file_exists(ready)) {
                holding_ = true;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    ~OtherLauncher() { let_go(); }
    OtherLauncher(const OtherLauncher&) = delete;
    OtherLauncher& operator=(const OtherLauncher&) = delete;

    bool holding() const { return holding_; }
    void let_go() {
        if (pipe_) pclose(pipe_);
        pipe_ = nullptr;
    }
    void die() {
        if (!pipe_) return;
        std::fputs("die\n", pipe_);
        std::fflush(pipe_);
        let_go();
    }

  private:
    TempFolder signals_;
    std::FILE* pipe_ = nullptr;
    bool holding_ = false;
};

TEST(FolderLock, OneHolderAtATimeAcrossProcesses) {
    TempFolder game;
    {
        OtherLauncher other(game.path());
        ASSERT_TRUE(other.holding());
        auto refused = FolderLock::take(game.path());
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), kFolderBusy);
        other.let_go();
    }
    // Let go by its holder: the lock file goes with it, and the next one takes the lock.
    EXPECT_FALSE(game.exists(std::string(kFolderLockName)));
    auto taken = FolderLock::take(game.path());
    ASSERT_TRUE(taken) << taken.error();
    EXPECT_TRUE(game.exists(std::string(kFolderLockName)));
    // In the same process it is another job that holds it.
    auto again = FolderLock::take(game.path());
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), kFolderBusyHere);
    taken->release();
    EXPECT_FALSE(game.exists(std::string(kFolderLockName)));
}

TEST(FolderLock, AKilledHolderLeavesNoLockBehind) {
    TempFolder game;
    OtherLauncher other(game.path());
    ASSERT_TRUE(other.holding());
    other.die();
    // Its lock file stays, but the system let go of the lock with the process.
    EXPECT_TRUE(game.exists(std::string(kFolderLockName)));
    auto taken = FolderLock::take(game.path());
    ASSERT_TRUE(taken) << taken.error();
    taken->release();
    EXPECT_FALSE(game.exists(std::string(kFolderLockName)));
}

TEST(FolderLock, AFolderThatCannotHoldTheLockFileSaysWhy) {
    TempFolder root;
    root.write("file", "not a folder");
    auto refused = FolderLock::take(root / "file");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().rfind(utf8_from_path(root / "file" / kFolderLockName) + ": ", 0), 0u)
        << refused.error();
}

// Jobs of this launcher refuse a folder another launcher is changing, at once and without touching it.
TEST(FolderLock, JobsRefuseAFolderAnotherLauncherIsChanging) {
    TempFolder config;
    TempFolder game;
    game.write("BepInEx/vortelin-installed.json", "{\n  \"other\": []\n}");
    OtherLauncher other(game.path());
    ASSERT_TRUE(other.holding());

    JobControl control;
    PackageInstall install{game.path(), std::nullopt, {"http://127.0.0.1:9/none.zip", "", "Mod"}, "mod"};
    auto installed = install_packages(install, control);
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error(), kFolderBusy);

    ModJob removal{CatalogMod{.id = "other"}, std::nullopt, utf8_from_path(game.path()), std::nullopt, true};
    auto removed = run_mod_job("http://127.0.0.1:9", removal, control);
    ASSERT_FALSE(removed);
    EXPECT_EQ(removed.error(), kFolderBusy);
    EXPECT_EQ(game.read("BepInEx/vortelin-installed.json"), "{\n  \"other\": []\n}");

    // The region write tries the lock once and says why it stopped.
    LauncherApp app(testing::fake_services(config.path()));
    app.folder().set_folder(utf8_from_path(game.path()), FolderEdit::Typed);
    app.folder().set_version_for_test(GameVersion::V2021_4_12);
    app.region().apply_region(true);
    testing::finish_tasks(app);
    ASSERT_TRUE(app.status());
    EXPECT_EQ(*app.status(), StatusLine::error(std::string(kFolderBusy)));
    EXPECT_FALSE(game.exists("BepInEx/config"));
    testing::finish_tasks(app);
}

}  // namespace
}  // namespace vortelin
