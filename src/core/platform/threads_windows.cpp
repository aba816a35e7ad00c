// Detached threads come from the C runtime directly, not from std::thread: with MinGW that goes
// through winpthreads, and under load we saw a freshly started, at once detached thread end
// without ever running its body (a job's answer then never arrives and the window waits for ever).
#include <process.h>
#include <windows.h>

#include <cerrno>
#include <memory>
#include <system_error>

#include "platform/threads.hpp"

namespace vortelin::platform {
namespace {

using Work = std::move_only_function<void()>;

unsigned __stdcall run_work(void* argument) {
    const std::unique_ptr<Work> work(static_cast<Work*>(argument));
    (*work)();
    return 0;
}

}  // namespace

void start_detached_thread(Work work) {
    auto owned = std::make_unique<Work>(std::move(work));
    const auto handle = _beginthreadex(nullptr, 0, run_work, owned.get(), 0, nullptr);
    if (handle == 0) throw std::system_error(errno, std::generic_category(), "could not start a thread");
    static_cast<void>(owned.release());  // the thread owns it now
    CloseHandle(reinterpret_cast<HANDLE>(handle));
}

}  // namespace vortelin::platform
