#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "support/log.hpp"
#include "tasks/job_control.hpp"
#include "tasks/task.hpp"

namespace vortelin {

// What the exit does with a job still running.
enum class AtExit : std::uint8_t {
    Join,     // short work: the exit waits for it to end
    Abandon,  // cancelled and left behind: what it leaves is safe (nothing written, or journaled)
};

// How a job is started: its thread's name, and what the exit does with it. A quiet job (a look
// repeated every few seconds) is not pending work and its result asks for no frame by itself:
// whoever started it takes the answer when it is due (JobQueue::drain_one).
struct JobOptions {
    std::string name;
    AtExit at_exit = AtExit::Abandon;
    bool quiet = false;
};

namespace detail {
struct JobEntry;
struct JobQueueState;
}  // namespace detail

// The UI thread's hold on one job: its progress, its cancel, and whether its result is still to
// come. Dropping it abandons the job: it is asked to stop and its result is never handled.
class JobHandle {
  public:
    JobHandle(JobHandle&&) noexcept = default;
    JobHandle& operator=(JobHandle&& other) noexcept;
    JobHandle(const JobHandle&) = delete;
    JobHandle& operator=(const JobHandle&) = delete;
    ~JobHandle() { abandon(); }

    const JobControl& control() const;
    void cancel();
    // The result has been posted and waits for the queue's drain.
    bool arrived() const;

  private:
    friend class JobQueue;
    JobHandle(std::shared_ptr<detail::JobEntry> entry, std::weak_ptr<detail::JobQueueState> queue)
        : entry_(std::move(entry)), queue_(std::move(queue)) {}
    void abandon();

    std::shared_ptr<detail::JobEntry> entry_;
    std::weak_ptr<detail::JobQueueState> queue_;
};

// The one way a background job reports back. A job runs on a named worker thread of its own and
// posts its result here; the frame drains the queue on the UI thread, which hands each result to
// the closure given at the start. What is pending, whether a result waits and how far the jobs'
// progress moved are all read here.
class JobQueue {
  public:
    // wake is called from a worker when the window should draw: a result arrived or progress moved.
    explicit JobQueue(std::function<void()> wake = {});
    JobQueue(const JobQueue&) = delete;
    JobQueue& operator=(const JobQueue&) = delete;
    // Results still to come are dropped with the queue.
    ~JobQueue();

    // Starts job on a worker of its own; its message goes to on_done on the UI thread, in drain.
    // A job that throws delivers a failure made from the text.
    template <class Value, class Error = std::string>
    JobHandle start(JobOptions options,
                    std::type_identity_t<std::function<JobMessage<Value, Error>(JobControl&)>> job,
                    std::type_identity_t<std::function<void(JobMessage<Value, Error>)>> on_done) {
        using Message = JobMessage<Value, Error>;
        auto name = options.name;
        return start_work(std::move(options),
                          [job = std::move(job), on_done = std::move(on_done), name = std::move(name)](
                              JobControl& control) mutable -> std::move_only_function<void()> {
                              auto message = run_catching<Message, Error>(job, control, name);
                              if constexpr (std::is_convertible_v<Error, std::string_view>) {
                                  if (!message)
                                      log_line("failure", name + ": " + std::string(message.error()));
                              }
                              return [on_done = std::move(on_done), message = std::move(message)]() mutable {
                                  on_done(std::move(message));
                              };
                          });
    }

    // Hands every result that has arrived to its closure, on this (the UI) thread; never waits.
    // A job's handle no longer counts as pending when its closure runs. How many were handled.
    // Quiet jobs' results are left for drain_one.
    int drain();
    // Hands job's result to its closure if it has arrived. True when it had.
    bool drain_one(const JobHandle& job);

    // Quiet jobs are left out.
    struct Pending {
        int jobs = 0;                 // started, result not handled yet
        bool result_waiting = false;  // one of them has posted
        std::uint64_t progress = 0;   // changes whenever a pending job's progress changes
        bool must_finish = false;     // one of them is writing the player's files
        int workers = 0;              // threads still running, quiet or dropped ones too
    };
    Pending pending() const;

    // Asks every job to stop.
    void cancel_all();
    // The exit: every job is asked to stop, and those started with AtExit::Join are waited for.
    void end_at_exit();

  private:
    using Work = std::move_only_function<std::move_only_function<void()>(JobControl&)>;
    JobHandle start_work(JobOptions options, Work work);
    // Hands over the results for which take says yes.
    int deliver_if(const std::function<bool(const detail::JobEntry&)>& take);

    std::shared_ptr<detail::JobQueueState> state_;
};

}  // namespace vortelin
