#pragma once

#include <functional>

namespace vortelin::platform {

// Runs work on a thread of its own that nobody joins. Throws std::system_error when the system
// refuses a thread.
void start_detached_thread(std::move_only_function<void()> work);

}  // namespace vortelin::platform
