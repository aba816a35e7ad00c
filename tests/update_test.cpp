#include <gtest/gtest.h>

#include <thread>

#include "net/download.hpp"
#include "support/fake_services.hpp"
#include "support/faulty_server.hpp"
#include "support/loopback_server.hpp"
#include "support/temp_folder.hpp"
#include "update/release.hpp"

namespace vortelin {
namespace {

using testing::LoopbackServer;
using testing::TempFolder;

std::string digest_of(std::string_view text) {
    return sha256_hex({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

TEST(ReleaseCheck, ReadsTheAnswerKeyByKey) {
    struct Case {
        std::string answer;
        std::optional<LauncherRelease> expected;
    };
    const Case cases[] = {
        {R"({"version":"1.4.0","file":"x.exe"})", std::nullopt},
        {R"({"version":2})", std::nullopt},
        {R"({"file":"x.exe"})", std::nullopt},
        {R"(["1.5.0"])", std::nullopt},
        {"not json", std::nullopt},
        {R"({"version":"1.5.0","file":"builds/v.exe","sha256":"ab"})",
         LauncherRelease{"1.5.0", "builds/v.exe", "ab"}},
        {R"({"version":"1.3.9"})", LauncherRelease{"1.3.9", "Vortelin-Launcher.exe", ""}},
        {R"({"version":"","file":"","sha256":7})", LauncherRelease{"", "", ""}},
        {R"({"version":"1.4.0 "})", LauncherRelease{"1.4.0 ", "Vortelin-Launcher.exe", ""}},
    };
    for (const auto& [answer, expected] : cases) {
        SCOPED_TRACE(answer);
        LoopbackServer server;
        server.serve_text("/launcher.json", answer);
        server.start();
        EXPECT_EQ(check_launcher_release(server.base_url()), expected);
    }
}

TEST(ReleaseCheck, AnyFailureMeansNoRelease) {
    LoopbackServer server;
    server.serve_text("/launcher.json", R"({"version":"9.9.9"})", "application/json", 500);
    server.start();
    EXPECT_EQ(check_launcher_release(server.base_url()), std::nullopt);
    EXPECT_EQ(check_launcher_release("http://127.0.0.1:1"), std::nullopt);
}

class ReleaseDownload : public ::testing::Test {
  protected:
    void SetUp() override {
        server.serve_bytes("/Vortelin-Launcher.exe", std::string(kExe));
        server.serve_bytes("/builds/new.exe", std::string(kExe));
        server.start();
    }
    Outcome<std::string> download(const LauncherRelease& release) {
        JobControl control;
        return download_launcher_release(server.base_url(), release, folder.path(), control, {});
    }

    static constexpr std::string_view kExe = "MZ pretend executable";
    LoopbackServer server;
    TempFolder folder;
};

TEST_F(ReleaseDownload, SavesTheVerifiedFileUnderAPlainVersionedName) {
    struct Case {
        std::string version;
        std::string saved_name;
    };
    const Case cases[] = {
        {"1.5.0", "Vortelin-Launcher-1.5.0.exe"},
        {"", "Vortelin-Launcher-.exe"},
        {"../../1.5/x\\y:z", "Vortelin-Launcher-..-..-1.5-x-y-z.exe"},
        {"2.0 bêta", "Vortelin-Launcher-2.0-b-ta.exe"},
    };
    for (const auto& [version, saved_name] : cases) {
        SCOPED_TRACE(version);
        auto saved = download({version, "builds/new.exe", digest_of(kExe)});
        ASSERT_TRUE(saved) << saved.error();
        EXPECT_EQ(*saved, (folder / saved_name).string());
        EXPECT_EQ(folder.read(saved_name), kExe);
    }
    // Only the saved files: no temporary files left beside them.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 4);
}

TEST_F(ReleaseDownload, ReplacesAnExistingFileAndSkipsAnEmptyDigest) {
    folder.write("Vortelin-Launcher-1.5.0.exe", "old");
    auto saved = download({"1.5.0", "Vortelin-Launcher.exe", ""});
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(folder.read("Vortelin-Launcher-1.5.0.exe"), kExe);
}

TEST_F(ReleaseDownload, FailuresLeaveNothingUnderTheFinalName) {
    const std::string upper = [] {
        auto digest = digest_of(kExe);
        for (auto& c : digest) c = static_cast<char>(std::toupper(c));
        return digest;
    }();
    struct Case {
        LauncherRelease release;
        std::string text_start;
    };
    const Case cases[] = {
        {{"1.5.0", "missing.exe", ""},
         "download failed: " + server.base_url() + "/missing.exe: status code 404"},
        {{"1.5.0", "builds/new.exe", upper}, "the download failed the integrity check"},
        {{"1.5.0", "builds/new.exe", digest_of(kExe) + " "}, "the download failed the integrity check"},
    };
    for (const auto& [release, text_start] : cases) {
        SCOPED_TRACE(release.file);
        auto saved = download(release);
        ASSERT_FALSE(saved);
        EXPECT_EQ(saved.error(), text_start);
        EXPECT_FALSE(folder.exists("Vortelin-Launcher-1.5.0.exe"));
    }
}

TEST_F(ReleaseDownload, AWriteFailureNamesThePathAndLeavesNoPartialFile) {
    // A folder stands where the file would go.
    folder.make_folder("Vortelin-Launcher-1.5.0.exe");
    auto saved = download({"1.5.0", "Vortelin-Launcher.exe", ""});
    ASSERT_FALSE(saved);
    EXPECT_TRUE(saved.error().starts_with((folder / "Vortelin-Launcher-1.5.0.exe").string() + ": "));
    EXPECT_TRUE(saved.error().ends_with(")"));  // the system's text with its error number
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);
}

TEST_F(ReleaseDownload, ACancelOrAStallLeavesNothing) {
    testing::FaultyServer stall(testing::Fault::Stall, "MZ", 1000);
    JobControl control;
    std::thread canceller([&] {
        while (control.progress().done == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        control.cancel();
    });
    auto cancelled =
        download_launcher_release(stall.url(""), {"1.5.0", "x.exe", ""}, folder.path(), control, {});
    canceller.join();
    ASSERT_FALSE(cancelled);
    EXPECT_EQ(cancelled.error(), "Cancelled");

    JobControl patient;
    auto stalled =
        download_launcher_release(stall.url(""), {"1.5.0", "x.exe", ""}, folder.path(), patient, {},
                                  TransferLimits{.connect = std::chrono::seconds(2),
                                                 .stall = std::chrono::milliseconds(300),
                                                 .first_reconnect_wait = std::chrono::milliseconds(1)});
    ASSERT_FALSE(stalled);
    EXPECT_EQ(stalled.error(), "download failed: " + stall.url("/x.exe") +
                                   ": Network Error: the server stopped sending (nothing for 300 ms)");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 0);
}

TEST(UpdateTarget, IsTheFolderOfTheRunningProgram) {
    const auto folder = update_target_folder();
#ifdef _WIN32
    EXPECT_TRUE(std::filesystem::exists(folder / "vortelin-tests.exe"));
#else
    EXPECT_TRUE(std::filesystem::exists(folder / "vortelin-tests"));
#endif
}

}  // namespace
}  // namespace vortelin
