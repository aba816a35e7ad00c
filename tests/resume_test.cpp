// Downloads that lose their connection midway and take up where they stopped, against servers
// that break in the ways real networks and servers do.
#include <gtest/gtest.h>

#include <future>

#include "app/job_view.hpp"
#include "net/download.hpp"
#include "platform/os.hpp"
#include "support/faulty_server.hpp"
#include "support/temp_folder.hpp"
#include "support/test_bytes.hpp"

namespace vortelin {
namespace {

namespace fs = std::filesystem;
using testing::Answer;
using testing::digest_of;
using testing::FileServer;
using testing::noise;
using testing::TempFolder;

// Short limits and no real waits between reconnects, so faults show within a test's patience; the
// stall limit still long enough that a busy machine never trips it in a flowing transfer.
StreamOptions quick(JobControl* control = nullptr) {
    TransferLimits limits;
    limits.connect = std::chrono::seconds(2);
    limits.stall = std::chrono::seconds(1);
    limits.first_reconnect_wait = std::chrono::milliseconds(1);
    return StreamOptions{limits, control};
}

const std::string kFile = noise(200'000, 7);
const std::string kNewFile = noise(200'000, 8);

Answer breaking(std::size_t after, Answer::Break how = Answer::Break::Reset) {
    Answer answer;
    answer.break_after = after;
    answer.how = how;
    return answer;
}

// Each case: the server's script, what the file must end as, and the requests' Range headers.
TEST(ResumeInAJob, TheFileEndsWholeAndNeverMixed) {
    Answer changes = breaking(80'000);
    changes.then_content = kNewFile;
    Answer lies;
    lies.range = Answer::Range::IgnoreIfRange;
    Answer ignores;
    ignores.range = Answer::Range::Ignore;
    Answer refuses;
    refuses.range = Answer::Range::Refuse;
    struct Case {
        std::string name;
        std::vector<Answer> script;
        FileServer::Validators validators = FileServer::Validators::ETagAndDate;
        std::string expected = kFile;
        std::vector<std::string> ranges;  // the Range header of each request, in turn
        std::vector<std::string> if_ranges;
        bool joined = true;
    };
    const Case cases[] = {
        {"reset", {breaking(80'000)}, {}, kFile, {"", "bytes=80000-"}, {"", "\"v1\""}},
        {"cut short",
         {breaking(80'000, Answer::Break::Close)},
         {},
         kFile,
         {"", "bytes=80000-"},
         {"", "\"v1\""}},
        {"stall", {breaking(80'000, Answer::Break::Stall)}, {}, kFile, {"", "bytes=80000-"}, {"", "\"v1\""}},
        {"three breaks",
         {breaking(1000), breaking(1000), breaking(1000)},
         {},
         kFile,
         {"", "bytes=1000-", "bytes=2000-", "bytes=3000-"}},
        {"date only",
         {breaking(80'000)},
         FileServer::Validators::DateOnly,
         kFile,
         {"", "bytes=80000-"},
         {"", "Sun, 01 Nov 2024 08:49:37 GMT"}},
        // Without a validator the bytes cannot be vouched for: the whole file again.
        {"no validator", {breaking(80'000)}, FileServer::Validators::None, kFile, {"", ""}, {}, false},
        {"range ignored", {breaking(80'000), ignores}, {}, kFile, {"", "bytes=80000-"}, {}, false},
        // If-Range names the old version: the server answers with the whole new one.
        {"file changed", {changes}, {}, kNewFile, {"", "bytes=80000-"}, {"", "\"v1\""}, false},
        // A server that serves the range of the new version anyway is caught by its ETag.
        {"file changed, If-Range ignored",
         {changes, lies},
         {},
         kNewFile,
         {"", "bytes=80000-", ""},
         {},
         false},
        {"416", {breaking(80'000), refuses}, {}, kFile, {"", "bytes=80000-", ""}, {}, false},
        // The answer began: a lost connection, even though no byte of the body came.
        {"break right after the head", {breaking(0)}, {}, kFile, {"", ""}, {}, false},
        {"resumed part breaks at once",
         {breaking(80'000), breaking(0)},
         {},
         kFile,
         {"", "bytes=80000-", "bytes=80000-"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FileServer server(kFile, c.script, c.validators);
        TempFolder folder;
        JobControl control;
        auto downloaded = stream_to_file(server.url("/pack.zip"), folder / "pack.zip", quick(&control));
        ASSERT_TRUE(downloaded) << downloaded.error().description;
        EXPECT_EQ(folder.read("pack.zip"), c.expected);
        EXPECT_EQ(downloaded->sha256, digest_of(c.expected));
        EXPECT_EQ(downloaded->size, c.expected.size());
        EXPECT_EQ(downloaded->joined, c.joined);
        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), c.ranges.size());
        for (std::size_t i = 0; i < requests.size(); ++i) {
            EXPECT_EQ(requests[i].range, c.ranges[i]) << "request " << i;
            if (i < c.if_ranges.size()) {
                EXPECT_EQ(requests[i].if_range, c.if_ranges[i]) << "request " << i;
            }
        }
        const auto progress = control.progress();
        EXPECT_EQ(progress.done, c.expected.size());
        EXPECT_EQ(progress.reconnect, 0u) << "the resuming text stays after the bytes flow again";
    }
}

TEST(ResumeInAJob, ReconnectsOnlyAfterAnAnswerBeganAndOnlyThreeTimes) {
    Answer unavailable;
    unavailable.status = 503;
    struct Case {
        std::string name;
        std::vector<Answer> script;
        std::string failure;  // the start of the text
        std::size_t requests;
    };
    const Case cases[] = {
        // The texts are the ones a download without reconnects gives.
        {"four breaks",
         {breaking(1000), breaking(1000), breaking(1000), breaking(1000)},
         "could not read Town Of Us: ",
         4},
        {"the server says no", {breaking(1000), unavailable}, "could not download Town Of Us: ", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FileServer server(kFile, c.script);
        TempFolder folder;
        auto downloaded =
            download_to_file(server.url("/pack.zip"), "Town Of Us", folder / "pack.zip", quick());
        ASSERT_FALSE(downloaded);
        EXPECT_TRUE(downloaded.error().starts_with(c.failure)) << downloaded.error();
        EXPECT_EQ(server.requests().size(), c.requests);
        EXPECT_FALSE(folder.exists("pack.zip"));
    }
    // A server that never answers is not one to reconnect to.
    testing::FaultyServer silent(testing::Fault::Silent, "", 0);
    TempFolder empty;
    auto unanswered = download_to_file(silent.url("/pack.zip"), "Town Of Us", empty / "pack.zip", quick());
    ASSERT_FALSE(unanswered);
    EXPECT_EQ(unanswered.error(), "could not download Town Of Us: " + silent.url("/pack.zip") +
                                      ": Network Error: the server stopped sending (nothing for 1 second)");
    EXPECT_EQ(silent.connections(), 1);

    FileServer unavailable_server(kFile, {breaking(1000), unavailable});
    TempFolder folder;
    auto refused =
        download_to_file(unavailable_server.url("/pack.zip"), "Town Of Us", folder / "pack.zip", quick());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(),
              "could not download Town Of Us: " + unavailable_server.url("/pack.zip") + ": status code 503");
}

// The wait before a reconnect is long here; a cancel must end it at once, not after it.
TEST(ResumeInAJob, ACancelEndsTheWaitBeforeAReconnect) {
    FileServer server(kFile, {breaking(80'000)});
    TempFolder folder;
    JobControl control;
    auto options = quick(&control);
    options.limits.first_reconnect_wait = std::chrono::hours(1);
    auto download = std::async(std::launch::async, [&] {
        return download_to_file(server.url("/pack.zip"), "Town Of Us", folder / "pack.zip", options);
    });
    while (control.progress().reconnect == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(job_view(control).stage, "Connection lost, resuming (1 of 3)...");
    EXPECT_TRUE(job_view(control).reconnecting);
    EXPECT_EQ(control.progress().done, 80'000u);
    control.cancel();
    ASSERT_EQ(download.wait_for(std::chrono::seconds(60)), std::future_status::ready)
        << "the wait ignored the cancel";
    auto downloaded = download.get();
    ASSERT_FALSE(downloaded);
    EXPECT_EQ(downloaded.error(), "Cancelled");
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_FALSE(folder.exists("pack.zip"));
}

TEST(ResumeInAJob, EveryRequestSaysWhoAsks) {
    FileServer server(kFile, {breaking(80'000)});
    TempFolder folder;
    ASSERT_TRUE(stream_to_file(server.url("/pack.zip"), folder / "pack.zip", quick()));
    const std::string expected =
        std::string("VortelinLauncher/1.4.0 (") + (platform::kWindows ? "Windows" : "Linux") + ")";
    for (const auto& request : server.requests()) EXPECT_EQ(request.user_agent, expected);
}

}  // namespace
}  // namespace vortelin
