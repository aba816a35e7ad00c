#include "archive/write_back.hpp"

#include <system_error>

#include "platform/os.hpp"

namespace vortelin {
namespace fs = std::filesystem;

WriteBack::WriteBack() {
    if (!platform::can_start_write_back()) return;
    try {
        thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
        // The flush then writes everything itself.
    }
}

WriteBack::~WriteBack() {
    if (!thread_.joinable()) return;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void WriteBack::add(fs::path file) {
    if (!thread_.joinable()) return;
    {
        std::lock_guard lock(mutex_);
        waiting_.push_back(std::move(file));
    }
    wake_.notify_one();
}

void WriteBack::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
        if (stopping_) return;
        auto file = std::move(waiting_.front());
        waiting_.pop_front();
        lock.unlock();
        platform::start_write_back(file);
        lock.lock();
    }
}

}  // namespace vortelin
