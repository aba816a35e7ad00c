/*
 * Runs small jobs on a queue's worker threads and checks when their results are handled, how they
 * are cancelled and what the queue reports meanwhile. A job goes in through start() with its
 * options, the work for the worker thread and a handler, which runs when the test drains the
 * queue. The tests use promises as gates to hold a worker at a known point, read pending() while
 * it stands there, and then open the gate. Where no gate fits, they poll with wait_until.
 */
#include "tasks/job_queue.hpp"

#include <gtest/gtest.h>

#if defined(__linux__)
#include <pthread.h>
#endif

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "platform/threads.hpp"

namespace vortelin {
namespace {

// Polls cond until it holds, or fails the test after a long timeout.
template <class Cond>
void wait_until(Cond cond) {
    // The steady clock keeps a change of the system time from shortening or stretching the wait. A
    // condition that holds ends the loop at once, so the 20 seconds are spent only on a failure.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!cond()) {
        // A fatal assertion returns from wait_until alone: the calling test is marked as failed
        // but goes on with its next line.
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "condition not met";
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

TEST(JobQueue, AResultIsHandledOnlyWhenDrainedOnTheDrainingThread) {
    JobQueue queue;
    std::optional<std::thread::id> handled_on;
    std::optional<int> result;
    std::optional<JobHandle> job = queue.start<int>(
        {"answer"}, [](JobControl&) -> Outcome<int> { return 42; },
        [&](Outcome<int> message) {
            // The handler drops the handle of its own job while it is running. The message and the
            // captured references are used afterwards, so both have to outlive the handle.
            job.reset();
            handled_on = std::this_thread::get_id();
            result = *message;
        });
    EXPECT_EQ(queue.pending().jobs, 1);
    wait_until([&] { return queue.pending().result_waiting; });
    EXPECT_FALSE(result);  // posted, not handled
    // A job whose work is done still counts until its handler has run.
    EXPECT_EQ(queue.pending().jobs, 1);
    EXPECT_EQ(queue.drain(), 1);
    EXPECT_EQ(result, 42);
    EXPECT_EQ(handled_on, std::this_thread::get_id());
    EXPECT_FALSE(job);
    EXPECT_EQ(queue.pending().jobs, 0);
    // The drain returns how many results it handled, so the second one finds 0.
    EXPECT_EQ(queue.drain(), 0);
}

TEST(JobQueue, ADroppedHandleCancelsItsJobAndItsResultIsNeverHandled) {
    JobQueue queue;
    bool handled = false;
    // The work loops until checkpoint() returns false, so nothing but a cancel can end it.
    std::optional<JobHandle> job = queue.start<int>(
        {"dropped"},
        [](JobControl& control) -> Outcome<int> {
            while (control.checkpoint()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return 1;
        },
        [&](Outcome<int>) { handled = true; });
    job.reset();
    // Jobs and workers are counted apart: the job is gone at once, while its thread may need
    // another moment to notice.
    EXPECT_EQ(queue.pending().jobs, 0);
    wait_until([&] { return queue.pending().workers == 0; });  // ended because it was cancelled
    EXPECT_EQ(queue.drain(), 0);
    EXPECT_FALSE(handled);
}

TEST(JobQueue, AQuietJobIsNotPendingAndWaitsForItsOwnDrain) {
    JobQueue queue;
    bool handled = false;
    // The third option, true, makes the job quiet: pending() leaves it out and drain() passes it
    // by, until drain_one() is given its handle.
    const auto job = queue.start<int>(
        {"look", AtExit::Join, true}, [](JobControl&) -> Outcome<int> { return 1; },
        [&](Outcome<int>) { handled = true; });
    EXPECT_EQ(queue.pending().jobs, 0);
    // The handle has to be asked here, because result_waiting stays false for a quiet job and
    // polling it would time out.
    wait_until([&] { return job.arrived(); });
    EXPECT_FALSE(queue.pending().result_waiting);
    EXPECT_EQ(queue.drain(), 0);
    EXPECT_FALSE(handled);
    EXPECT_TRUE(queue.drain_one(job));
    EXPECT_TRUE(handled);
}

TEST(JobQueue, ProgressAndMustFinishAreReadFromTheQueue) {
    JobQueue queue;
    std::promise<void> working;
    std::promise<void> gate;
    auto released = gate.get_future().share();
    auto job = queue.start<int>(
        {"steps"},
        [&working, released](JobControl& control) -> Outcome<int> {
            // This object lives until the work returns, which is why must_finish is false again
            // once the result is waiting.
            const auto must_finish = MustFinish::begin(&control);
            EXPECT_TRUE(control.checkpoint(3));
            working.set_value();
            released.wait();
            return 0;
        },
        [](Outcome<int>) {});
    // Waits until the worker has passed its checkpoint; it then stands at the gate, so the values
    // read next cannot change.
    working.get_future().wait();
    const auto during = queue.pending();
    EXPECT_TRUE(during.must_finish);
    EXPECT_GT(during.progress, 0u);
    EXPECT_EQ(job.control().progress().done, 3u);
    gate.set_value();
    wait_until([&] { return queue.pending().result_waiting; });
    EXPECT_FALSE(queue.pending().must_finish);
}

// The exit waits for short jobs and leaves the others, cancelled.
TEST(JobQueue, TheExitJoinsShortJobsAndAbandonsTheRest) {
    JobQueue queue;
    std::promise<void> gate;
    auto released = gate.get_future().share();
    // Atomic because the worker writes it and the test thread reads it.
    std::atomic<bool> joined_ended{false};
    std::promise<void> both_started_a, both_started_b;
    auto joined = queue.start<int>(
        {"short", AtExit::Join},
        [&](JobControl& control) -> Outcome<int> {
            both_started_a.set_value();
            while (control.checkpoint()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            joined_ended = true;
            return 0;
        },
        [](Outcome<int>) {});
    auto abandoned = queue.start<int>(
        {"long"},
        [&, released](JobControl&) -> Outcome<int> {
            both_started_b.set_value();
            released.wait();  // takes no notice of the cancel
            return 0;
        },
        [](Outcome<int>) {});
    // Both jobs have to be running before the exit begins, or it might meet a job that has not
    // started.
    both_started_a.get_future().wait();
    both_started_b.get_future().wait();
    // Returns after the short job has ended, so joined_ended can be read without polling. Waiting
    // for the long job as well would hang here, since its gate opens further down.
    queue.end_at_exit();
    EXPECT_TRUE(joined_ended);
    EXPECT_TRUE(abandoned.control().cancel_requested());
    EXPECT_EQ(queue.pending().workers, 1);
    gate.set_value();
    // The abandoned worker holds references to locals of this test, so it has to end before they
    // go out of scope.
    wait_until([&] { return queue.pending().workers == 0; });
}

TEST(JobQueue, WorkersAreNamedAndCounted) {
    JobQueue queue;
    std::promise<void> gate;
    auto released = gate.get_future().share();
    std::promise<std::string> name;
    auto job = queue.start<int>(
        {"catalog-fetch-with-a-long-name"},
        [&name, released](JobControl&) -> Outcome<int> {
            std::string seen;
#if defined(__linux__)
            // 15 bytes of name and the closing NUL. "catalog-fetch-w" is 7 + 1 + 5 + 1 + 1 = 15
            // characters.
            char buffer[16] = {};
            pthread_getname_np(pthread_self(), buffer, sizeof buffer);
            seen = buffer;
#endif
            name.set_value(seen);
            // Holds the worker so that it is still there when the threads are counted.
            released.wait();
            return 0;
        },
        [](Outcome<int>) {});
    const auto seen = name.get_future().get();
#if defined(__linux__)
    EXPECT_EQ(seen, "catalog-fetch-w");  // the system keeps 15 bytes
#endif
    // Threads of earlier tests may end meanwhile: only this one is known to run.
    EXPECT_GE(platform::live_threads(), 1);
    EXPECT_EQ(queue.pending().workers, 1);
    gate.set_value();
    wait_until([&] { return queue.pending().workers == 0; });
}

TEST(JobControlCheckpoint, CountsTheStepAndStopsAfterACancel) {
    JobControl control;
    control.begin(JobStage::Unpacking, "x", 10);
    EXPECT_TRUE(control.checkpoint(2));
    // Without a control the free function lets the work go on, so code can also run outside a job.
    EXPECT_TRUE(checkpoint(nullptr, 5));
    control.cancel();
    EXPECT_FALSE(control.checkpoint(1));
    // 2 + 1: the step passed to the checkpoint that returned false is counted too.
    EXPECT_EQ(control.progress().done, 3u);
    EXPECT_FALSE(checkpoint(&control));
}

}  // namespace
}  // namespace vortelin
