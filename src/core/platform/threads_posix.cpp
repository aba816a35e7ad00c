#include <thread>

#include "platform/threads.hpp"

namespace vortelin::platform {

void start_detached_thread(std::move_only_function<void()> work) {
    std::thread(std::move(work)).detach();
}

}  // namespace vortelin::platform
