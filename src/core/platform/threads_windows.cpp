// Detached threads come from the C runtime directly, not from std::thread: with MinGW that goes
// through winpthreads, and under load we saw a freshly started, at once detached thread end
// without ever running its body (a job's answer then never arrives and the window waits for ever).
#include <process.h>
#include <windows.h>

#include <cerrno>
#include <memory>
#include <string>
#include <system_error>

#include "platform/threads.hpp"
#include "platform/windows_text.hpp"

namespace vortelin::platform {
namespace {

using Work = std::move_only_function<void()>;

struct Started {
    std::string name;
    Work work;
    detail::LiveThread live;
};

// SetThreadDescription exists from Windows 10 1607 on; older systems (and Wine) may lack it.
void name_this_thread(const std::string& name) {
    using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    static const auto set = [] {
        const auto kernel = GetModuleHandleW(L"kernel32.dll");
        return kernel ? reinterpret_cast<SetDescription>(
                            reinterpret_cast<void (*)()>(GetProcAddress(kernel, "SetThreadDescription")))
                      : nullptr;
    }();
    if (set) set(GetCurrentThread(), wide_from_utf8(name).c_str());
}

unsigned __stdcall run_work(void* argument) {
    const std::unique_ptr<Started> started(static_cast<Started*>(argument));
    name_this_thread(started->name);
    started->work();
    return 0;
}

}  // namespace

void start_detached_thread(std::string name, Work work) {
    auto owned = std::make_unique<Started>(std::move(name), std::move(work));
    const auto handle = _beginthreadex(nullptr, 0, run_work, owned.get(), 0, nullptr);
    if (handle == 0) throw std::system_error(errno, std::generic_category(), "could not start a thread");
    static_cast<void>(owned.release());  // the thread owns it now
    CloseHandle(reinterpret_cast<HANDLE>(handle));
}

}  // namespace vortelin::platform
