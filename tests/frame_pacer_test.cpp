#include "app/frame_pacer.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace vortelin {
namespace {

using Turn = FramePacer::Turn;

// A pacer on a clock the test moves: the first frames drawn, so that it starts out idle.
class Pacing : public testing::Test {
  protected:
    Pacing() {
        while (pacer.next(at(now)).draw) now += 0.1;
    }
    Turn at(double moment) const {
        Turn turn;
        turn.now = moment;
        return turn;
    }
    FramePacer pacer;
    double now = 0;
};

TEST_F(Pacing, IdleDrawsNothingAndSleepsUntilAnEvent) {
    for (int turn = 0; turn < 5; ++turn) {
        now += 10.0;
        const auto step = pacer.next(at(now));
        EXPECT_FALSE(step.draw);
        EXPECT_EQ(step.wait_ms, std::nullopt);
    }
}

TEST_F(Pacing, FirstFramesSettleThenStop) {
    FramePacer fresh;
    int drawn = 0;
    for (double t = 0; t < 1.0; t += 0.02) drawn += fresh.next(at(t)).draw ? 1 : 0;
    EXPECT_EQ(drawn, FramePacer::kFramesAfterInput);
}

// Progress draws its frame; news that can change the layout (a result, a look's change) one more,
// in which ImGui's scroll areas catch up with their content. Then only the news check while the job
// runs.
TEST_F(Pacing, NewsDrawsItsFramesThenIdleAgain) {
    struct Case {
        const char* name;
        Turn turn;
        int frames;
    };
    for (const auto& [name, news, frames] :
         {Case{"progress moved", {.progress_moved = true}, 1},
          Case{"a message waits", {.message_waiting = true}, 1 + FramePacer::kFramesAfterNews},
          Case{"a look found a change", {.changed = true}, 1 + FramePacer::kFramesAfterNews}}) {
        SCOPED_TRACE(name);
        now += 1.0;
        auto turn = news;
        turn.now = now;
        turn.jobs = 1;
        EXPECT_TRUE(pacer.next(turn).draw);
        int drawn = 1;
        std::optional<int> wait_ms;
        for (int step = 0; step < 10; ++step) {
            now += 0.05;
            auto quiet = at(now);
            quiet.jobs = 1;
            const auto next = pacer.next(quiet);
            if (!next.draw) {
                wait_ms = next.wait_ms;
                break;
            }
            ++drawn;
        }
        EXPECT_EQ(drawn, frames);
        EXPECT_EQ(wait_ms, 100);
    }
}

TEST_F(Pacing, ProgressSoonAfterAFrameWaitsOutTheGapAndIsNotLost) {
    Turn progress = at(now);
    progress.jobs = 1;
    progress.progress_moved = true;
    ASSERT_TRUE(pacer.next(progress).draw);

    progress.now = now + 0.010;
    const auto early = pacer.next(progress);
    EXPECT_FALSE(early.draw);
    EXPECT_EQ(early.wait_ms, 23);
    // Woken by the wait's end; the turn itself sees no news (a look's change is reported once).
    auto later = at(now + 0.033);
    later.jobs = 1;
    EXPECT_TRUE(pacer.next(later).draw);
}

// A job reports progress every 2 ms for a second, each report waking the loop.
TEST_F(Pacing, AJobsProgressDrawsAtMostAboutThirtyFramesASecond) {
    const double start = now;
    double t = start;
    std::vector<double> frames;
    while (t < start + 1.0) {
        Turn turn = at(t);
        turn.jobs = 1;
        turn.progress_moved = true;
        const auto step = pacer.next(turn);
        if (step.draw) frames.push_back(t);
        const double next_report = t + 0.002;
        t = step.wait_ms ? std::min(t + *step.wait_ms / 1000.0, next_report) : next_report;
    }
    EXPECT_LE(frames.size(), 31u);
    EXPECT_GE(frames.size(), 25u);  // and it does draw: the bar moves
    for (std::size_t i = 1; i < frames.size(); ++i) EXPECT_GE(frames[i] - frames[i - 1], 0.033 - 1e-9);
}

TEST_F(Pacing, WhileJobsRunTheLoopNeverWaitsLongerThanTheNewsCheck) {
    struct Case {
        int jobs;
        std::vector<double> due;  // from now
        std::optional<int> wait_ms;
    };
    const Case cases[] = {
        {1, {}, 100},     {3, {}, 100},     {1, {5.0}, 100},
        {1, {0.040}, 40}, {0, {5.0}, 5000}, {0, {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.jobs << " jobs, " << c.due.size() << " due");
        now += 1.0;
        Turn turn = at(now);
        turn.jobs = c.jobs;
        for (const double in : c.due) turn.due.push_back(now + in);
        const auto step = pacer.next(turn);
        EXPECT_FALSE(step.draw);
        EXPECT_EQ(step.wait_ms, c.wait_ms);
    }
}

TEST_F(Pacing, DueChecksWakeAtTheirTimeAndDraw) {
    const double due = now + 0.701;
    Turn turn = at(now);
    turn.due = {now + 3.0, due, now + 1.5};
    const auto step = pacer.next(turn);
    EXPECT_FALSE(step.draw);
    ASSERT_TRUE(step.wait_ms);
    EXPECT_EQ(*step.wait_ms, 701);

    // A wake a little early (a timer's rounding) waits the rest; at the moment, the frame comes.
    turn.now = due - 0.0004;
    EXPECT_EQ(pacer.next(turn).wait_ms, 1);
    turn.now = due;
    EXPECT_TRUE(pacer.next(turn).draw);
}

TEST_F(Pacing, InputDrawsAtOnceAndSettlesOverAFewFrames) {
    // Input 20 ms after a progress frame does not wait for the progress pace.
    Turn progress = at(now);
    progress.jobs = 1;
    progress.progress_moved = true;
    ASSERT_TRUE(pacer.next(progress).draw);
    Turn input = at(now + 0.020);
    input.input = true;
    EXPECT_TRUE(pacer.next(input).draw);

    // As many frames after it as ImGui needs to settle, at the frame cap; then the loop is idle.
    now += 0.020;
    std::vector<double> frames;
    for (double t = now + 0.001; t < now + 1.0; t += 0.001) {
        if (pacer.next(at(t)).draw) frames.push_back(t);
    }
    ASSERT_EQ(frames.size(), static_cast<std::size_t>(FramePacer::kFramesAfterInput));
    EXPECT_GE(frames[0] - now, 0.016 - 1e-9);
    EXPECT_LT(frames[0] - now, 0.018);
    EXPECT_EQ(pacer.next(at(now + 2.0)).wait_ms, std::nullopt);
}

TEST_F(Pacing, InputWithinTheFrameCapWaitsForIt) {
    Turn input = at(now);
    input.input = true;
    ASSERT_TRUE(pacer.next(input).draw);
    input.now = now + 0.005;
    const auto step = pacer.next(input);
    EXPECT_FALSE(step.draw);
    EXPECT_EQ(step.wait_ms, 11);
}

TEST_F(Pacing, AnotherFrameAskedForComesWithoutNews) {
    pacer.want_another_frame();
    EXPECT_TRUE(pacer.next(at(now + 1.0)).draw);
    EXPECT_EQ(pacer.next(at(now + 2.0)).wait_ms, std::nullopt);
}

}  // namespace
}  // namespace vortelin
