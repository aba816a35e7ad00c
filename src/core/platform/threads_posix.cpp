#include <pthread.h>

#include <memory>
#include <thread>

#include "platform/threads.hpp"

namespace vortelin::platform {

void start_detached_thread(std::string name, std::move_only_function<void()> work) {
    // Counted from before the thread exists, so a caller never reads a count without it.
    auto live = std::make_unique<detail::LiveThread>();
    std::thread([live = std::move(live), name = std::move(name), work = std::move(work)]() mutable {
#if defined(__linux__)
        pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
#elif defined(__APPLE__)
        pthread_setname_np(name.substr(0, 15).c_str());
#endif
        work();
        live.reset();
    }).detach();
}

}  // namespace vortelin::platform
