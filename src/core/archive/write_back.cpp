/*
 * Hands finished files, in the order they were added, to one detached thread that asks the system
 * to start writing each to disk. The queue is held by both the object and the thread, so the
 * thread can finish its current call after the object is gone.
 */
#include "archive/write_back.hpp"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>

#include "platform/os.hpp"
#include "platform/threads.hpp"

namespace vortelin {
namespace fs = std::filesystem;

struct WriteBack::Queue {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<fs::path> waiting;
    std::atomic<bool> stopping{false};  // also read between the pieces of one file

    void run() {
        std::unique_lock lock(mutex);
        for (;;) {
            wake.wait(lock, [this] { return stopping || !waiting.empty(); });
            if (stopping) return;
            auto file = std::move(waiting.front());
            waiting.pop_front();
            // Unlocked during the call, which can be slow: add() and the destructor need this
            // mutex and must not wait for the disk.
            lock.unlock();
            platform::start_write_back(file, [this] { return !stopping.load(); });
            lock.lock();
        }
    }
};

WriteBack::WriteBack() {
    if (!platform::can_start_write_back()) return;
    auto queue = std::make_shared<Queue>();
    try {
        platform::start_detached_thread("write-back", [queue] { queue->run(); });
        queue_ = std::move(queue);
    } catch (const std::system_error&) {
        // The flush then writes everything itself.
    }
}

WriteBack::~WriteBack() {
    if (!queue_) return;
    {
        std::lock_guard lock(queue_->mutex);
        // Set under the mutex, so the thread cannot miss the wake-up between testing its condition
        // and going to sleep.
        queue_->stopping = true;
        queue_->waiting.clear();
    }
    queue_->wake.notify_one();
}

void WriteBack::add(fs::path file) {
    if (!queue_) return;
    {
        std::lock_guard lock(queue_->mutex);
        queue_->waiting.push_back(std::move(file));
    }
    queue_->wake.notify_one();
}

}  // namespace vortelin
