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
        {R"({"version":"1.10.0"})", LauncherRelease{"1.10.0", "Vortelin-Launcher.exe", ""}},
        {R"({"version":"2.0.0","file":"","sha256":7})", LauncherRelease{"2.0.0", "", ""}},
        {R"({"version":""})", std::nullopt},
        {R"({"version":"1.5.0 "})", std::nullopt},
    };
    for (const auto& [answer, expected] : cases) {
        SCOPED_TRACE(answer);
        LoopbackServer server;
        server.serve_text("/launcher.json", answer);
        server.start();
        EXPECT_EQ(check_launcher_release(server.base_url()), expected);
    }
}

// The running version is 1.4.0: only what ranks above it is offered, in every build; a text that
// is no version offers nothing.
TEST(ReleaseCheck, OffersOnlyAHigherVersion) {
    struct Case {
        std::string_view version;
        bool offered;
    };
    for (const auto& [version, offered] : {Case{"1.4.1", true},
                                           {"1.10.0", true},
                                           {"v1.5.0", true},
                                           {"1.5.0-rc1", true},
                                           {"2", true},
                                           {"1.4.0.1", true},
                                           {"1.4.0", false},
                                           {"v1.4.0", false},
                                           {"1.4", false},
                                           {"1.4.0+build9", false},
                                           {"1.4.0-rc1", false},
                                           {"1.3.9", false},
                                           {"0.0.1", false},
                                           {"1.3.10", false},
                                           {"latest", false},
                                           {"V1.5.0", false},
                                           {"1.5.0.0.0", false},
                                           {"9.9.9-", false}}) {
        SCOPED_TRACE(version);
        LoopbackServer server;
        server.serve_text("/launcher.json", R"({"version":")" + std::string(version) + R"("})");
        server.start();
        EXPECT_EQ(check_launcher_release(server.base_url()).has_value(), offered);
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
        {"v2.0.0-rc.1", "Vortelin-Launcher-v2.0.0-rc.1.exe"},
        {"1.5.0+build.7", "Vortelin-Launcher-1.5.0-build.7.exe"},
    };
    for (const auto& [version, saved_name] : cases) {
        SCOPED_TRACE(version);
        auto saved = download({version, "builds/new.exe", digest_of(kExe)});
        ASSERT_TRUE(saved) << saved.error();
        EXPECT_EQ(*saved, (folder / saved_name).string());
        EXPECT_EQ(folder.read(saved_name), kExe);
    }
    // Only the saved files: no temporary files left beside them.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 3);
}

TEST_F(ReleaseDownload, ReplacesAnExistingFile) {
    folder.write("Vortelin-Launcher-1.5.0.exe", "old");
    auto saved = download({"1.5.0", "Vortelin-Launcher.exe", digest_of(kExe)});
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(folder.read("Vortelin-Launcher-1.5.0.exe"), kExe);
}

// Refused before a byte is asked for, in every build: what is not newer (whoever calls), what names
// no digest, and (in a build without keys, which cannot check it) a signature that is no signature.
TEST_F(ReleaseDownload, WhatCannotBeCheckedOrIsNotNewerIsNotDownloaded) {
    struct Case {
        LauncherRelease release;
        std::string failure;
    };
    const Case cases[] = {
        {{"1.4.0", "builds/new.exe", digest_of(kExe)}, "version 1.4.0 is not newer than this launcher"},
        {{"1.3.0", "builds/new.exe", digest_of(kExe)}, "version 1.3.0 is not newer than this launcher"},
        {{"../../1.5/x", "builds/new.exe", digest_of(kExe)},
         "version ../../1.5/x is not newer than this launcher"},
        {{"1.5.0", "builds/new.exe", ""}, std::string(kNoDigest)},
        {{"1.5.0", "builds/new.exe", digest_of(kExe), "not a signature"}, std::string(kSignatureDamaged)},
    };
    for (const auto& [release, failure] : cases) {
        SCOPED_TRACE(release.version);
        auto saved = download(release);
        ASSERT_FALSE(saved);
        EXPECT_EQ(saved.error(), failure);
    }
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
}

// Without keys nothing signed says how large the launcher is: an answer announcing more than any
// launcher weighs is stopped at its head.
TEST_F(ReleaseDownload, AnOversizedAnswerIsStoppedAtItsHead) {
    LoopbackServer huge;
    huge.server().Get("/huge.exe", [](const httplib::Request&, httplib::Response& response) {
        response.set_content_provider(std::size_t{300} * 1024 * 1024, "application/octet-stream",
                                      [](std::size_t, std::size_t length, httplib::DataSink& sink) {
                                          const std::string piece(std::min<std::size_t>(length, 65536), 'x');
                                          return sink.write(piece.data(), piece.size());
                                      });
    });
    huge.start();
    JobControl control;
    auto saved = download_launcher_release(huge.base_url(), {"1.5.0", "huge.exe", digest_of(kExe)},
                                           folder.path(), control, {});
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error(), "the download is larger than a launcher can be (256 MiB)");
    EXPECT_EQ(control.progress().done, 0u);
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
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
        {{"1.5.0", "missing.exe", digest_of(kExe)},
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
    auto saved = download({"1.5.0", "Vortelin-Launcher.exe", digest_of(kExe)});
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
    auto cancelled = download_launcher_release(stall.url(""), {"1.5.0", "x.exe", digest_of("MZ")},
                                               folder.path(), control, {});
    canceller.join();
    ASSERT_FALSE(cancelled);
    EXPECT_EQ(cancelled.error(), "Cancelled");

    JobControl patient;
    auto stalled = download_launcher_release(
        stall.url(""), {"1.5.0", "x.exe", digest_of("MZ")}, folder.path(), patient, {},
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
