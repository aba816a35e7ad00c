#pragma once

#include <chrono>
#include <exception>
#include <expected>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <type_traits>
#include <utility>

#include "platform/threads.hpp"
#include "support/fatal.hpp"
#include "support/outcome.hpp"
#include "tasks/job_control.hpp"

namespace vortelin {

// The receiving end of a one-shot channel: exactly one message travels from a worker thread to the
// UI thread. Dropping the receiver abandons the worker, whose message is then discarded; a job that
// can be cancelled is asked to stop first, so an abandoned download does not run on for minutes.
template <class Message>
class Task {
  public:
    Task(std::future<Message> future, std::shared_ptr<JobControl> control)
        : future_(std::move(future)), control_(std::move(control)) {}
    Task(Task&&) noexcept = default;
    Task& operator=(Task&& other) noexcept {
        if (this != &other) {
            abandon();
            future_ = std::move(other.future_);
            control_ = std::move(other.control_);
        }
        return *this;
    }
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    ~Task() { abandon(); }

    // True when the message has arrived; never waits.
    bool ready() const {
        return future_.valid() && future_.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    }
    // Takes the message if it has arrived; never waits.
    std::optional<Message> try_take() {
        if (!ready()) return std::nullopt;
        return future_.get();
    }

    const JobControl& control() const { return *control_; }
    void cancel() { control_->cancel(); }

  private:
    void abandon() {
        if (control_ && future_.valid()) control_->cancel();
    }

    std::future<Message> future_;
    std::shared_ptr<JobControl> control_;
};

// The message of a job: an Outcome when its failure is a text, else a value or that Error.
template <class Value, class Error>
struct JobMessageOf {
    using type = std::expected<Value, Error>;
};
template <class Value>
struct JobMessageOf<Value, std::string> {
    using type = Outcome<Value>;
};
template <class Value, class Error = std::string>
using JobMessage = typename JobMessageOf<Value, Error>::type;

// Runs a job's body, turning an exception into its failure (Error made from the text), so the
// window never waits for ever on a broken job.
template <class Message, class Error>
Message run_catching(const std::function<Message(JobControl&)>& job, JobControl& control) {
    try {
        return job(control);
    } catch (const std::exception& error) {
        return std::unexpected(Error{std::string("internal error: ") + error.what()});
    } catch (...) {
        return std::unexpected(Error{std::string("internal error")});
    }
}

// Runs job on a new detached thread with its own copies of the inputs (captured by value) and
// returns the receiving end. The job reports progress and looks for a cancel through its
// JobControl; wake tells the window that something changed (progress, or the message itself).
// A job that throws delivers a failure instead of nothing. The operating system refusing a thread
// is fatal. (The launcher's own jobs go through JobQueue; this is the bare channel.)
template <class Value, class Error = std::string>
Task<JobMessage<Value, Error>> spawn_task(
    std::type_identity_t<std::function<JobMessage<Value, Error>(JobControl&)>> job,
    std::function<void()> wake = {}, std::string name = "task") {
    using Message = JobMessage<Value, Error>;
    std::promise<Message> sender;
    auto receiver = sender.get_future();
    auto control = std::make_shared<JobControl>(wake);
    try {
        platform::start_detached_thread(
            std::move(name), [sender = std::move(sender), job = std::move(job), control, wake]() mutable {
                // The receiver may be gone already; the message is then simply dropped with the channel.
                sender.set_value(run_catching<Message, Error>(job, *control));
                if (wake) wake();
            });
    } catch (const std::system_error& error) {
        fatal(std::string("failed to spawn thread: ") + error.what());
    }
    return Task<Message>(std::move(receiver), std::move(control));
}

}  // namespace vortelin
