#include "net/download.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "support/faulty_server.hpp"
#include "support/files.hpp"
#include "support/loopback_server.hpp"
#include "support/small_disk.hpp"
#include "support/temp_folder.hpp"
#include "support/threaded_sha256.hpp"

namespace vortelin {
namespace {

using testing::LoopbackServer;

namespace fs = std::filesystem;
using testing::Fault;
using testing::FaultyServer;
using testing::TempFolder;

Bytes bytes_of(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

// Short limits, so that faults show within a test's patience.
StreamOptions quick(JobControl* control = nullptr) {
    TransferLimits limits{std::chrono::milliseconds(2000), std::chrono::milliseconds(300)};
    limits.first_reconnect_wait = std::chrono::milliseconds(1);
    return StreamOptions{limits, control};
}

TEST(DownloadToFile, WritesTheBodyAndItsDigest) {
    LoopbackServer server;
    const std::string body("PK\x03\x04\0\xff", 6);
    server.serve_bytes("/mods/pack.zip", body);
    server.start();
    TempFolder folder;
    JobControl control;

    auto downloaded = download_to_file(server.base_url() + "/mods/pack.zip", "Town Of Us",
                                       folder / "pack.zip", quick(&control));
    ASSERT_TRUE(downloaded) << downloaded.error();
    EXPECT_EQ(downloaded->size, body.size());
    EXPECT_EQ(downloaded->sha256, sha256_hex(bytes_of(body)));
    EXPECT_EQ(folder.read("pack.zip"), body);
    const auto progress = control.progress();
    EXPECT_EQ(progress.stage, JobStage::Downloading);
    EXPECT_EQ(progress.subject, "Town Of Us");
    EXPECT_EQ(progress.done, body.size());
    EXPECT_EQ(progress.total, body.size());
}

// Every way a download can go wrong ends with a text that names the label and leaves no file.
TEST(DownloadToFile, FaultsNameTheLabelAndLeaveNothing) {
    LoopbackServer server;
    server.serve_text("/gone.zip", "not found, but with a body", "text/plain", 404);
    server.start();
    FaultyServer stall(Fault::Stall, "PK", 100);
    FaultyServer silent(Fault::Silent, "", 0);
    FaultyServer reset(Fault::Reset, std::string(4000, 'x'), 100000);
    FaultyServer cut(Fault::CutShort, "PK", 100);

    struct Case {
        std::string url;
        std::string text;  // exact, or its start when prefix
        bool prefix = false;
    };
    const Case cases[] = {
        {server.base_url() + "/gone.zip",
         "could not download Town Of Us: " + server.base_url() + "/gone.zip: status code 404"},
        {stall.url("/pack.zip"), "could not download Town Of Us: " + stall.url("/pack.zip") +
                                     ": Network Error: the server stopped sending (nothing for 300 ms)"},
        {silent.url("/pack.zip"), "could not download Town Of Us: " + silent.url("/pack.zip") +
                                      ": Network Error: the server stopped sending (nothing for 300 ms)"},
        // The player's token never reaches the status line: players share screenshots.
        {server.base_url() + "/download/town?token=s3cret&v=2",
         "could not download Town Of Us: " + server.base_url() +
             "/download/town?token=***&v=2: status code 404"},
        {stall.url("/download/town?token=s3cret"),
         "could not download Town Of Us: " + stall.url("/download/town?token=***") +
             ": Network Error: the server stopped sending (nothing for 300 ms)"},
        {reset.url("/pack.zip"), "could not read Town Of Us: ", true},
        {cut.url("/pack.zip"), "could not read Town Of Us: ", true},
    };
    for (const auto& [url, text, prefix] : cases) {
        SCOPED_TRACE(url);
        TempFolder folder;
        auto downloaded = download_to_file(url, "Town Of Us", folder / "pack.zip", quick());
        ASSERT_FALSE(downloaded);
        if (prefix) {
            EXPECT_TRUE(downloaded.error().starts_with(text)) << downloaded.error();
            EXPECT_GT(downloaded.error().size(), text.size());
        } else {
            EXPECT_EQ(downloaded.error(), text);
        }
        EXPECT_FALSE(folder.exists("pack.zip"));
    }
}

TEST(DownloadToFile, ASlowButSteadyServerIsNeverCutOff) {
    LoopbackServer server;
    // Twelve pieces, each after a pause a tenth of the stall limit (a busy machine may stretch a
    // pause, not by that much); together longer than the limit.
    server.server().Get("/slow.zip", [](const httplib::Request&, httplib::Response& response) {
        response.set_content_provider(12, "application/zip",
                                      [](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                          std::this_thread::sleep_for(std::chrono::milliseconds(100));
                                          sink.write(offset % 2 ? "b" : "a", 1);
                                          return true;
                                      });
    });
    server.start();
    TempFolder folder;
    auto options = quick();
    options.limits.stall = std::chrono::seconds(1);
    auto downloaded =
        download_to_file(server.base_url() + "/slow.zip", "Slow Mod", folder / "slow.zip", options);
    ASSERT_TRUE(downloaded) << downloaded.error();
    EXPECT_EQ(folder.read("slow.zip"), "abababababab");
}

TEST(DownloadToFile, ACancelEndsItAndLeavesNothing) {
    FaultyServer stall(Fault::Stall, "PK", 100);
    TempFolder folder;
    JobControl control;
    std::thread canceller([&] {
        while (control.progress().done == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        control.cancel();
    });
    // A stall limit far away: only the cancel can end this.
    const StreamOptions patient{TransferLimits{std::chrono::seconds(20), std::chrono::seconds(60)}, &control};
    auto downloaded = download_to_file(stall.url("/pack.zip"), "Town Of Us", folder / "pack.zip", patient);
    canceller.join();
    ASSERT_FALSE(downloaded);
    EXPECT_EQ(downloaded.error(), "Cancelled");
    EXPECT_FALSE(folder.exists("pack.zip"));
}

TEST(DownloadToFile, AFullDiskIsASaveFailure) {
    auto disk = testing::SmallDisk::mount(64 * 1024);
    if (!disk) GTEST_SKIP() << "no small disk here (needs root to mount a tmpfs)";
    LoopbackServer server;
    server.serve_bytes("/big.zip", std::string(512 * 1024, 'x'));
    server.start();
    auto downloaded =
        download_to_file(server.base_url() + "/big.zip", "Big Mod", disk->path() / "big.zip", quick());
    ASSERT_FALSE(downloaded);
    EXPECT_TRUE(downloaded.error().starts_with("could not save Big Mod: ")) << downloaded.error();
    // Named as the free-space check names it: by its volume.
    EXPECT_EQ(downloaded.error(),
              "could not save Big Mod: not enough space on " + utf8_from_path(fs::canonical(disk->path())));
    EXPECT_FALSE(fs::exists(disk->path() / "big.zip"));
}

TEST(Sha256, PiecesGiveTheSameDigestAsTheWhole) {
    Bytes bytes(300000);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 255);
    Sha256 pieces;
    for (std::size_t at = 0; at < bytes.size(); at += 4093) {
        pieces.update(std::span(bytes).subspan(at, std::min<std::size_t>(4093, bytes.size() - at)));
    }
    EXPECT_EQ(pieces.hex(), sha256_hex(bytes));
    EXPECT_EQ(sha256_hex(bytes_of("abc")),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// The digest a download takes beside it: the same as one taken in place, past the bound of what may
// wait for its thread too, and one started over forgets what it was given before.
TEST(ThreadedSha256, GivesTheSameDigestAsOneTakenInPlace) {
    Bytes bytes(9 * 1024 * 1024 + 12345);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 255);
    ThreadedSha256 pieces;
    pieces.update(bytes_of("thrown away"));
    pieces = ThreadedSha256();
    for (std::size_t at = 0, size = 1; at < bytes.size(); at += size, size = size * 3 + 1) {
        pieces.update(std::span(bytes).subspan(at, std::min(size, bytes.size() - at)));
    }
    EXPECT_EQ(pieces.hex(), sha256_hex(bytes));
    EXPECT_EQ(ThreadedSha256().hex(), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(DigestMatches, ComparesLowercaseHexExactly) {
    const auto abc = bytes_of("abc");
    const std::string digest = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
    std::string upper = digest;
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    struct Case {
        Bytes bytes;
        std::string expected;
        bool passes;
    };
    const Case cases[] = {
        {abc, digest, true},
        {abc, "", true},
        {{}, "", true},
        {{}, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855", true},
        {abc, upper, false},
        {abc, digest + " ", false},
        {abc, digest + "\n", false},
        {abc, digest.substr(1), false},
        {bytes_of("abd"), digest, false},
    };
    for (const auto& [bytes, expected, passes] : cases) {
        SCOPED_TRACE(expected);
        EXPECT_EQ(digest_matches(sha256_hex(bytes), expected), passes);
    }
}

TEST(SanitizeName, ReplacesEachOtherCharacterWithOneDash) {
    struct Case {
        std::string_view text, expected;
    };
    for (auto [text, expected] : {
             Case{"2021.4.12-Town Of Us-1.1", "2021.4.12-Town-Of-Us-1.1"},
             Case{"Plain-1.0.name", "Plain-1.0.name"},
             Case{"a/b\\c:d", "a-b-c-d"},
             Case{" \xc3\xa9", "--"},            // a space and an accented letter
             Case{"x\xf0\x9f\x98\x80y", "x-y"},  // one character of four bytes
             Case{"--  --", "------"},
             Case{"", ""},
         }) {
        SCOPED_TRACE(text);
        EXPECT_EQ(sanitize_name(text), expected);
    }
}

}  // namespace
}  // namespace vortelin
