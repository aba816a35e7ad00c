/*
 * Hashes on a second thread what the caller hands over in pieces. update() copies bytes into a
 * block that only the caller touches, push() queues each full block under the mutex, and run()
 * takes blocks in order and feeds them to the digest. hex() pushes the last partial block, joins
 * the thread and only then reads the digest, so the digest is never used by two threads at once.
 */
#include "support/threaded_sha256.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "support/sha256.hpp"

namespace vortelin {

namespace {

// Pieces are gathered into blocks of this size, and at most this many bytes wait: memory stays
// bounded when the hash falls behind.
constexpr std::size_t kBlock = 1024 * 1024;
constexpr std::size_t kMostQueued = 4 * kBlock;

}  // namespace

struct ThreadedSha256::Worker {
    Sha256 digest;  // the thread's alone while it runs
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::vector<std::uint8_t>> blocks;
    std::size_t queued = 0;
    bool ending = false;
    std::vector<std::uint8_t> filling;  // the caller's alone
    std::thread thread;
    bool tried = false;

    void run() {
        std::unique_lock lock(mutex);
        for (;;) {
            changed.wait(lock, [this] { return ending || !blocks.empty(); });
            if (blocks.empty()) return;  // ending, with everything hashed
            auto block = std::move(blocks.front());
            blocks.pop_front();
            lock.unlock();
            // Hashed without the lock, so the caller can queue more blocks meanwhile.
            digest.update(block);
            lock.lock();
            // Subtracted only after hashing, so the block in work still counts towards the limit.
            queued -= block.size();
            changed.notify_all();
        }
    }

    void push() {
        if (filling.empty()) return;
        // No thread runs, so the caller may use the digest directly.
        if (!thread.joinable()) {
            digest.update(filling);
            filling.clear();
            return;
        }
        std::unique_lock lock(mutex);
        // With 3 MiB queued a fourth block still goes in; at 4 MiB the caller waits until one is
        // hashed.
        changed.wait(lock, [this] { return queued < kMostQueued; });
        queued += filling.size();
        blocks.push_back(std::move(filling));
        filling = {};
        changed.notify_all();
    }

    // With drop, waiting blocks are discarded and only the one in work is finished; without it,
    // run() empties the queue before it returns.
    void end(bool drop) {
        if (!thread.joinable()) return;
        {
            std::lock_guard lock(mutex);
            ending = true;
            if (drop) blocks.clear();
        }
        changed.notify_all();
        thread.join();
    }
};

ThreadedSha256::ThreadedSha256() : worker_(std::make_unique<Worker>()) {}

ThreadedSha256::~ThreadedSha256() {
    // A std::thread destroyed while joinable terminates the program, so it is joined first. A
    // moved-from object has no worker.
    if (worker_) worker_->end(true);
}

ThreadedSha256::ThreadedSha256(ThreadedSha256&&) noexcept = default;

ThreadedSha256& ThreadedSha256::operator=(ThreadedSha256&& other) noexcept {
    if (this != &other) {
        if (worker_) worker_->end(true);
        worker_ = std::move(other.worker_);
    }
    return *this;
}

void ThreadedSha256::update(std::span<const std::uint8_t> bytes) {
    auto& worker = *worker_;
    if (!worker.tried) {
        worker.tried = true;
        try {
            // The thread refers to the heap-allocated Worker, whose address stays the same when
            // the ThreadedSha256 is moved.
            worker.thread = std::thread([&worker] { worker.run(); });
        } catch (const std::system_error&) {
            // Hashed here instead.
        }
    }
    while (!bytes.empty()) {
        if (worker.filling.capacity() < kBlock) worker.filling.reserve(kBlock);
        const auto take = std::min(bytes.size(), kBlock - worker.filling.size());
        worker.filling.insert(worker.filling.end(), bytes.begin(),
                              bytes.begin() + static_cast<std::ptrdiff_t>(take));
        bytes = bytes.subspan(take);
        if (worker.filling.size() == kBlock) worker.push();
    }
}

std::string ThreadedSha256::hex() {
    auto& worker = *worker_;
    worker.push();
    worker.end(false);
    return worker.digest.hex();
}

}  // namespace vortelin
