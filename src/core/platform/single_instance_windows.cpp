#include <windows.h>

#include <chrono>
#include <cstdint>
#include <cwctype>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/single_instance.hpp"
#include "platform/threads.hpp"

namespace vortelin::platform {
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kHandOverWait = std::chrono::seconds(5);
constexpr auto kRetryPause = std::chrono::milliseconds(20);
// How long a launcher taking its claim back waits for the version it started to end.
constexpr auto kReclaimWait = std::chrono::seconds(10);

// Object names may not hold backslashes: the folder goes in as a hash of its lower-cased path
// (Windows paths ignore case).
std::wstring object_name(const fs::path& folder, const wchar_t* suffix) {
    std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
    const auto normal = folder.lexically_normal();
    for (const wchar_t c : normal.native()) {
        hash ^= static_cast<std::uint64_t>(std::towlower(c));
        hash *= 1099511628211ull;
    }
    wchar_t hex[17];
    for (int i = 15; i >= 0; --i) {
        hex[i] = L"0123456789abcdef"[hash & 15];
        hash >>= 4;
    }
    hex[16] = L'\0';
    return std::wstring(L"Local\\VortelinLauncher-") + hex + suffix;
}

// The event's owner may come forward: Windows lets a background program take the foreground only
// when the one the player just started allows it.
bool ask_to_raise(const std::wstring& event_name) {
    const HANDLE event = OpenEventW(EVENT_MODIFY_STATE, FALSE, event_name.c_str());
    if (!event) return false;
    AllowSetForegroundWindow(ASFW_ANY);
    const bool set = SetEvent(event) != 0;
    CloseHandle(event);
    return set;
}

}  // namespace

struct SingleInstance::State {
    HANDLE mutex = nullptr;
    HANDLE raise = nullptr;
    // Set when this launcher lets go. The raise event outlives that while the watcher holds it, and
    // the next launcher opens the same one by name: a watcher that only looked at a flag between
    // waits could take that launcher's raise and drop it (the event wakes one waiter). Waiting on
    // this too, a stopped watcher wakes for it, never for the raise.
    HANDLE stop = nullptr;
    ~State() {
        if (stop) CloseHandle(stop);
        if (raise) CloseHandle(raise);
        if (mutex) CloseHandle(mutex);
    }
};

namespace {

// The folder's claim when nobody holds it; nullptr when another launcher does (held) or the system
// refused (not held).
std::shared_ptr<SingleInstance::State> take(const fs::path& config_folder, bool& held) {
    held = false;
    // The object lives while any process holds a handle to it; the system closes the handles of a
    // process that ends, so a killed launcher never blocks the next start.
    const HANDLE mutex = CreateMutexW(nullptr, FALSE, object_name(config_folder, L"").c_str());
    if (!mutex) return nullptr;
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        // Our handle would keep the object alive: let go of it before anything else.
        CloseHandle(mutex);
        held = true;
        return nullptr;
    }
    auto state = std::make_shared<SingleInstance::State>();
    state->mutex = mutex;
    state->raise = CreateEventW(nullptr, FALSE, FALSE, object_name(config_folder, L"-raise").c_str());
    state->stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return state;
}

}  // namespace

SingleInstance SingleInstance::claim(const fs::path& config_folder) {
    const auto event_name = object_name(config_folder, L"-raise");
    const auto give_up_at = Clock::now() + kHandOverWait;
    for (;;) {
        bool held = false;
        if (auto state = take(config_folder, held)) return {Claim::First, std::move(state), config_folder};
        if (!held) return {Claim::Unknown, nullptr, config_folder};
        if (ask_to_raise(event_name)) return {Claim::OtherRunning, nullptr, config_folder};
        if (Clock::now() >= give_up_at) return {Claim::Unknown, nullptr, config_folder};
        std::this_thread::sleep_for(kRetryPause);
    }
}

bool SingleInstance::reclaim() {
    if (result_ != Claim::First) return false;
    if (state_ && state_->mutex) return true;  // never let go
    const auto give_up_at = Clock::now() + kReclaimWait;
    for (;;) {
        bool held = false;
        if (auto state = take(folder_, held)) {
            state_ = std::move(state);
            if (on_raise_) watch(on_raise_);
            return true;
        }
        if (!held || Clock::now() >= give_up_at) return false;
        std::this_thread::sleep_for(kRetryPause);
    }
}

SingleInstance::SingleInstance(SingleInstance&&) noexcept = default;
SingleInstance& SingleInstance::operator=(SingleInstance&&) noexcept = default;

SingleInstance::~SingleInstance() {
    if (state_ && state_->stop) SetEvent(state_->stop);
}

void SingleInstance::watch(std::function<void()> on_raise) {
    on_raise_ = on_raise;
    if (!state_ || !state_->raise || !state_->stop) return;
    try {
        start_detached_thread("instance-watch", [state = state_, on_raise = std::move(on_raise)] {
            // With both set, the wait reports the first: the stop.
            const HANDLE events[] = {state->stop, state->raise};
            while (WaitForMultipleObjects(2, events, FALSE, INFINITE) == WAIT_OBJECT_0 + 1) on_raise();
        });
    } catch (const std::system_error&) {
        // Without a watcher a later start still hands over; the window just stays where it is.
    }
}

void SingleInstance::release() {
    if (!state_) return;
    if (state_->stop) SetEvent(state_->stop);
    if (state_->mutex) {
        CloseHandle(state_->mutex);
        state_->mutex = nullptr;
    }
}

}  // namespace vortelin::platform
