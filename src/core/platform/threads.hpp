#pragma once

#include <functional>
#include <string>

namespace vortelin::platform {

// Runs work on a thread of its own that nobody joins, named for debuggers and crash reports (the
// system keeps the first 15 bytes). Throws std::system_error when the system refuses a thread.
void start_detached_thread(std::string name, std::move_only_function<void()> work);

// How many threads started above are still running: tests look for leaks with it, and the exit
// path knows what it leaves behind.
int live_threads();

namespace detail {

// Counts one running thread for live_threads, from the start of its body to its end.
class LiveThread {
  public:
    LiveThread();
    ~LiveThread();
    LiveThread(const LiveThread&) = delete;
    LiveThread& operator=(const LiveThread&) = delete;
};

}  // namespace detail
}  // namespace vortelin::platform
