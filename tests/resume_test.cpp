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
    limits.stall = std::chrono::seconds(3);
    limits.silent_connection = std::chrono::milliseconds(800);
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
    // A server that never answers is tried again while the stall limit lasts, and no longer.
    testing::FaultyServer silent(testing::Fault::Silent, "", 0);
    TempFolder empty;
    auto unanswered = download_to_file(silent.url("/pack.zip"), "Town Of Us", empty / "pack.zip", quick());
    ASSERT_FALSE(unanswered);
    EXPECT_EQ(unanswered.error(), "could not download Town Of Us: " + silent.url("/pack.zip") +
                                      ": Network Error: the server stopped sending (nothing for 3 seconds)");
    EXPECT_EQ(silent.connections(), 4);

    FileServer unavailable_server(kFile, {breaking(1000), unavailable});
    TempFolder folder;
    auto refused =
        download_to_file(unavailable_server.url("/pack.zip"), "Town Of Us", folder / "pack.zip", quick());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(),
              "could not download Town Of Us: " + unavailable_server.url("/pack.zip") + ": status code 503");
}

// A server that stops answering mid-download (the connection goes silent, and new ones are taken
// but never answered) is reported once the stall limit has passed since the last byte: the
// reconnects try within that limit instead of each waiting for the whole of it. Also a server
// silent from the start.
TEST(ResumeInAJob, AServerThatStopsAnsweringIsReportedAfterTheStallLimitInAll) {
    Answer silent;
    silent.silent = true;
    struct Case {
        std::string name;
        std::vector<Answer> script;
        std::vector<std::string> ranges;
    };
    const Case cases[] = {
        {"mid-download",
         {breaking(80'000, Answer::Break::Stall), silent, silent, silent, silent},
         {"", "bytes=80000-", "bytes=80000-", "bytes=80000-"}},
        {"from the start", {silent, silent, silent, silent, silent}, {"", "", "", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FileServer server(kFile, c.script);
        TempFolder folder;
        JobControl control;
        auto options = quick(&control);
        options.limits.stall = std::chrono::seconds(3);
        options.limits.silent_connection = std::chrono::milliseconds(300);
        const auto start = std::chrono::steady_clock::now();
        auto downloaded =
            download_to_file(server.url("/pack.zip"), "Town Of Us", folder / "pack.zip", options);
        const auto took = std::chrono::steady_clock::now() - start;
        ASSERT_FALSE(downloaded);
        EXPECT_EQ(downloaded.error(),
                  "could not download Town Of Us: " + server.url("/pack.zip") +
                      ": Network Error: the server stopped sending (nothing for 3 seconds)");
        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), c.ranges.size()) << "the first request and three reconnects";
        for (std::size_t i = 0; i < requests.size(); ++i) EXPECT_EQ(requests[i].range, c.ranges[i]);
        // Each of the four tries waiting the whole limit would take 12 s at least.
        EXPECT_GE(took, std::chrono::seconds(3));
        EXPECT_LT(took, std::chrono::seconds(9));
        EXPECT_FALSE(folder.exists("pack.zip"));
    }
}

// The same with the launcher's own limits; about half a minute, so only on demand:
//   vortelin-tests --gtest_also_run_disabled_tests --gtest_filter='*WithTheLaunchersLimits'
TEST(ResumeInAJob, DISABLED_AServerThatStopsAnsweringWithTheLaunchersLimits) {
    Answer silent;
    silent.silent = true;
    FileServer server(kFile, {breaking(80'000, Answer::Break::Stall), silent, silent, silent, silent});
    TempFolder folder;
    JobControl control;
    const auto start = std::chrono::steady_clock::now();
    auto downloaded = download_to_file(server.url("/pack.zip"), "Town Of Us", folder / "pack.zip",
                                       StreamOptions{TransferLimits{}, &control});
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(downloaded);
    EXPECT_TRUE(downloaded.error().ends_with("(nothing for 30 seconds)")) << downloaded.error();
    EXPECT_LT(took, std::chrono::seconds(45));
    std::printf("reported after %.1f s, %zu requests\n", std::chrono::duration<double>(took).count(),
                server.requests().size());
}

// While nothing comes the speed falls, and after a few seconds the line says what the launcher
// waits for; the bytes coming again end both.
TEST(ResumeInAJob, AQuietDownloadSaysItWaitsForTheServer) {
    FileServer server(kFile, {breaking(80'000, Answer::Break::Stall)});
    TempFolder folder;
    JobControl control;
    control.begin(JobStage::Downloading, "Town Of Us");
    auto options = quick(&control);
    options.limits.stall = std::chrono::minutes(5);
    options.limits.silent_connection = std::chrono::minutes(5);
    auto download = std::async(std::launch::async, [&] {
        return stream_to_file(server.url("/pack.zip"), folder / "pack.zip", options);
    });
    double fastest = 0;
    JobProgress progress;
    for (;;) {
        progress = control.progress();
        if (progress.quiet_seconds == 0) fastest = std::max(fastest, progress.bytes_per_second);
        if (progress.quiet_seconds >= kQuietSecondsShown) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_LT(progress.bytes_per_second, fastest / 2 + 1);
    const auto view = job_view(progress, false);
    EXPECT_TRUE(view.stage.starts_with("Waiting for the server: nothing has come for ")) << view.stage;
    EXPECT_TRUE(view.reconnecting) << "greyed";
    EXPECT_EQ(view.amount.find("/s"), std::string::npos) << view.amount;
    control.cancel();
    ASSERT_EQ(download.wait_for(std::chrono::seconds(60)), std::future_status::ready);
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
