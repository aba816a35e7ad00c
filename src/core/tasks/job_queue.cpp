#include "tasks/job_queue.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <vector>

#include "platform/threads.hpp"
#include "support/fatal.hpp"
#include "support/log.hpp"

namespace vortelin {
namespace detail {

struct JobEntry {
    std::shared_ptr<JobControl> control;
    AtExit at_exit = AtExit::Abandon;
    bool quiet = false;
    bool abandoned = false;  // the rest under the queue's mutex
    bool arrived = false;
};

struct Posted {
    std::shared_ptr<JobEntry> entry;
    std::move_only_function<void()> deliver;
};

struct JobQueueState {
    std::function<void()> wake;
    mutable std::mutex mutex;
    std::condition_variable joined_ended;
    std::vector<std::shared_ptr<JobEntry>> pending;  // started, not handled, not abandoned
    std::vector<std::shared_ptr<JobEntry>> running;  // every worker still running
    std::deque<Posted> posted;
    int joined_running = 0;
};

}  // namespace detail

using detail::JobEntry;
using detail::JobQueueState;

JobHandle& JobHandle::operator=(JobHandle&& other) noexcept {
    if (this != &other) {
        abandon();
        entry_ = std::move(other.entry_);
        queue_ = std::move(other.queue_);
    }
    return *this;
}

const JobControl& JobHandle::control() const {
    return *entry_->control;
}

void JobHandle::cancel() {
    entry_->control->cancel();
}

bool JobHandle::arrived() const {
    const auto queue = queue_.lock();
    if (!queue) return false;
    std::lock_guard lock(queue->mutex);
    return entry_->arrived;
}

void JobHandle::abandon() {
    if (!entry_) return;
    bool was_pending = false;
    if (const auto queue = queue_.lock()) {
        std::lock_guard lock(queue->mutex);
        entry_->abandoned = true;
        const auto found = std::find(queue->pending.begin(), queue->pending.end(), entry_);
        if (found != queue->pending.end()) {
            queue->pending.erase(found);
            was_pending = true;
        }
    }
    // A job whose result was handled has ended: nothing to stop.
    if (was_pending) entry_->control->cancel();
    entry_.reset();
}

JobQueue::JobQueue(std::function<void()> wake) : state_(std::make_shared<JobQueueState>()) {
    state_->wake = std::move(wake);
}

JobQueue::~JobQueue() {
    cancel_all();
}

JobHandle JobQueue::start_work(JobOptions options, Work work) {
    auto entry = std::make_shared<JobEntry>();
    entry->control = std::make_shared<JobControl>(state_->wake);
    entry->at_exit = options.at_exit;
    entry->quiet = options.quiet;
    {
        std::lock_guard lock(state_->mutex);
        state_->pending.push_back(entry);
        state_->running.push_back(entry);
        if (entry->at_exit == AtExit::Join) ++state_->joined_running;
    }
    // The worker holds the queue weakly: a result that comes after the queue is gone is dropped.
    auto body = [queue = std::weak_ptr(state_), entry, work = std::move(work),
                 name = options.quiet ? std::string() : options.name]() mutable {
        // Quiet jobs repeat every few seconds: they would fill the log.
        if (!name.empty()) log_line("job", "start " + name);
        const auto started = std::chrono::steady_clock::now();
        auto deliver = work(*entry->control);
        const auto took =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
        if (!name.empty())
            log_line("job", "end " + name + (entry->control->cancelled() ? " (cancelled)" : "") + " after " +
                                std::to_string(took.count()) + " ms");
        const auto state = queue.lock();
        if (!state) return;
        {
            std::lock_guard lock(state->mutex);
            if (!entry->abandoned) {
                entry->arrived = true;
                state->posted.push_back({entry, std::move(deliver)});
            }
            std::erase(state->running, entry);
            if (entry->at_exit == AtExit::Join) --state->joined_running;
        }
        state->joined_ended.notify_all();
        if (state->wake) state->wake();
    };
    try {
        platform::start_detached_thread(std::move(options.name), std::move(body));
    } catch (const std::system_error& error) {
        fatal(std::string("failed to spawn thread: ") + error.what());
    }
    return JobHandle(std::move(entry), state_);
}

int JobQueue::drain() {
    return deliver_if([](const JobEntry& entry) { return !entry.quiet; });
}

bool JobQueue::drain_one(const JobHandle& job) {
    const auto* wanted = job.entry_.get();
    return deliver_if([wanted](const JobEntry& entry) { return &entry == wanted; }) > 0;
}

int JobQueue::deliver_if(const std::function<bool(const JobEntry&)>& take) {
    std::deque<detail::Posted> arrived;
    {
        std::lock_guard lock(state_->mutex);
        std::deque<detail::Posted> left;
        for (auto& result : state_->posted)
            (take(*result.entry) ? arrived : left).push_back(std::move(result));
        state_->posted.swap(left);
    }
    int handled = 0;
    for (auto& result : arrived) {
        {
            // An earlier result in this batch may have replaced this job: then it is not handled.
            std::lock_guard lock(state_->mutex);
            if (result.entry->abandoned) continue;
            std::erase(state_->pending, result.entry);
        }
        result.deliver();
        ++handled;
    }
    return handled;
}

JobQueue::Pending JobQueue::pending() const {
    Pending pending;
    std::lock_guard lock(state_->mutex);
    for (const auto& entry : state_->pending) {
        if (entry->quiet) continue;
        ++pending.jobs;
        pending.result_waiting = pending.result_waiting || entry->arrived;
        pending.progress += entry->control->version();
    }
    pending.workers = static_cast<int>(state_->running.size());
    // A job whose handle was dropped may still be writing: closing waits for it too.
    for (const auto& entry : state_->running) {
        pending.must_finish = pending.must_finish || entry->control->must_finish();
    }
    return pending;
}

void JobQueue::cancel_all() {
    std::lock_guard lock(state_->mutex);
    for (const auto& entry : state_->running) entry->control->cancel();
}

void JobQueue::end_at_exit() {
    cancel_all();
    std::unique_lock lock(state_->mutex);
    state_->joined_ended.wait(lock, [this] { return state_->joined_running == 0; });
}

}  // namespace vortelin
