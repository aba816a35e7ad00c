// The reference server's file answers as a download that continues needs them: exact ranges,
// validators, If-Range, 416; and the faults it injects for tests and demos.
#include <gtest/gtest.h>
#include <httplib.h>

#include <mutex>

#include "community_server/community_server.hpp"
#include "net/download.hpp"
#include "support/temp_folder.hpp"
#include "support/test_bytes.hpp"

namespace vortelin::community {
namespace {

using testing::TempFolder;

const std::string kFile = testing::noise(2'000'000, 5);

class ServerRanges : public ::testing::Test {
  protected:
    void start(FileFaults faults = {}) {
        folder_.write("content/catalog.json", R"({"mods":[],"games":[]})");
        folder_.write("content/files/games/big.zip", kFile);
        folder_.write("content/files/other.zip", "other");
        server_ = std::make_unique<CommunityServer>(ServerOptions{
            .content = folder_ / "content",
            .faults = std::move(faults),
            .log =
                [this](const std::string& line) {
                    std::lock_guard lock(mutex_);
                    log_ += line + "\n";
                },
        });
        ASSERT_TRUE(server_->start().has_value());
        client_ = std::make_unique<httplib::Client>("127.0.0.1", server_->port());
    }

    httplib::Result get(const std::string& target, httplib::Headers headers = {}) {
        return client_->Get(target, headers);
    }

    std::string log() {
        std::lock_guard lock(mutex_);
        return log_;
    }

    TempFolder folder_;
    std::mutex mutex_;
    std::string log_;
    std::unique_ptr<CommunityServer> server_;
    std::unique_ptr<httplib::Client> client_;
};

TEST_F(ServerRanges, AnswersExactlyTheBytesAskedFor) {
    start();
    const auto whole = get("/games/big.zip");
    ASSERT_TRUE(whole);
    const auto etag = whole->get_header_value("ETag");
    const auto date = whole->get_header_value("Last-Modified");
    EXPECT_EQ(whole->status, 200);
    EXPECT_EQ(whole->body, kFile);
    EXPECT_TRUE(etag.starts_with("\"") && etag.ends_with("\"")) << etag;
    EXPECT_TRUE(date.ends_with(" GMT")) << date;
    EXPECT_EQ(whole->get_header_value("Accept-Ranges"), "bytes");

    struct Case {
        std::string range;
        std::string if_range;
        int status;
        std::string body;
        std::string content_range;
    };
    const Case cases[] = {
        {"bytes=1000000-1000099", "", 206, kFile.substr(1'000'000, 100), "bytes 1000000-1000099/2000000"},
        {"bytes=1999990-", "", 206, kFile.substr(1'999'990), "bytes 1999990-1999999/2000000"},
        {"bytes=1999990-5000000", "", 206, kFile.substr(1'999'990), "bytes 1999990-1999999/2000000"},
        {"bytes=-10", "", 206, kFile.substr(1'999'990), "bytes 1999990-1999999/2000000"},
        {"bytes=2000000-", "", 416, "", "bytes */2000000"},
        {"bytes=0-0,5-9", "", 200, kFile, ""},
        {"bytes=1000000-", etag, 206, kFile.substr(1'000'000), "bytes 1000000-1999999/2000000"},
        {"bytes=1000000-", date, 206, kFile.substr(1'000'000), "bytes 1000000-1999999/2000000"},
        // Another version than the one the client has: the whole file.
        {"bytes=1000000-", "\"0-0\"", 200, kFile, ""},
        {"bytes=1000000-", "W/" + etag, 200, kFile, ""},
        {"bytes=1000000-", "Sun, 06 Nov 1994 08:49:37 GMT", 200, kFile, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.range + " " + c.if_range);
        httplib::Headers headers{{"Range", c.range}};
        if (!c.if_range.empty()) headers.emplace("If-Range", c.if_range);
        const auto answer = get("/games/big.zip", headers);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, c.status);
        EXPECT_TRUE(answer->body == c.body) << answer->body.size() << " bytes";
        EXPECT_EQ(answer->get_header_value("Content-Range"), c.content_range);
        EXPECT_EQ(answer->get_header_value("ETag"), etag);
    }

    // A new version of the file has a new ETag, so a range for the old one gets the new file whole.
    folder_.write("content/files/games/big.zip", kFile.substr(0, 1'000'000));
    const auto changed = get("/games/big.zip", {{"Range", "bytes=500000-"}, {"If-Range", etag}});
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->status, 200);
    EXPECT_NE(changed->get_header_value("ETag"), etag);
    EXPECT_EQ(changed->body.size(), 1'000'000u);
}

TEST_F(ServerRanges, TheLogSaysHowManyBytesWentOut) {
    start();
    ASSERT_TRUE(get("/games/big.zip", {{"Range", "bytes=1000000-1000099"}}));
    ASSERT_TRUE(get("/other.zip"));
    server_->stop();
    const auto lines = log();
    EXPECT_NE(lines.find("GET /games/big.zip 206\n/games/big.zip: sent 100 bytes (1000000-1000099)\n"),
              std::string::npos)
        << lines;
    EXPECT_NE(lines.find("/other.zip: sent 5 bytes (0-4)\n"), std::string::npos) << lines;
}

// The faults, seen through the launcher's own download: a drop is taken up where it broke, a
// server ignoring ranges sends it whole again, a stall shorter than the limit just waits.
TEST_F(ServerRanges, FaultsForTestsAndDemos) {
    struct Case {
        std::string name;
        FileFaults faults;
        std::string sent;  // the log lines of the file answers, in order
    };
    const Case cases[] = {
        {"drop",
         {.drop_at = 700'000, .file = "games/big.zip"},
         "sent 700000 bytes (0-1999999)\n/games/big.zip: sent 1300000 bytes (700000-1999999)\n"},
        {"drop twice",
         {.drop_at = 700'000, .times = 2},
         "sent 700000 bytes (0-1999999)\n/games/big.zip: sent 0 bytes (700000-1999999)\n"
         "/games/big.zip: sent 1300000 bytes (700000-1999999)\n"},
        {"ignore range",
         {.drop_at = 700'000, .ignore_range = true},
         "sent 700000 bytes (0-1999999)\n/games/big.zip: sent 2000000 bytes (0-1999999)\n"},
        {"stall",
         {.stall_at = 700'000, .stall_for = std::chrono::seconds(1)},
         "sent 2000000 bytes (0-1999999)\n"},
        {"another file", {.drop_at = 700'000, .file = "other.zip"}, "sent 2000000 bytes (0-1999999)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log_.clear();
        start(c.faults);
        TempFolder target;
        TransferLimits limits;
        limits.first_reconnect_wait = std::chrono::milliseconds(1);
        auto downloaded =
            stream_to_file("http://127.0.0.1:" + std::to_string(server_->port()) + "/games/big.zip",
                           target / "big.zip", StreamOptions{limits});
        ASSERT_TRUE(downloaded) << downloaded.error().description;
        EXPECT_EQ(target.read("big.zip"), kFile);
        server_->stop();
        const auto lines = log();
        std::string sent;
        for (std::size_t at = lines.find(": sent "); at != std::string::npos;
             at = lines.find(": sent ", at + 1)) {
            const auto start = lines.rfind('\n', at) + 1;
            sent += lines.substr(start, lines.find('\n', at) + 1 - start);
        }
        EXPECT_EQ(sent, "/games/big.zip: " + c.sent);
    }
}

}  // namespace
}  // namespace vortelin::community
