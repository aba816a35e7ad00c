#include "platform/threads.hpp"

#include <atomic>

namespace vortelin::platform {
namespace {

std::atomic<int> g_live{0};

}  // namespace

int live_threads() {
    return g_live.load(std::memory_order_acquire);
}

detail::LiveThread::LiveThread() {
    g_live.fetch_add(1, std::memory_order_acq_rel);
}

detail::LiveThread::~LiveThread() {
    g_live.fetch_sub(1, std::memory_order_acq_rel);
}

}  // namespace vortelin::platform
