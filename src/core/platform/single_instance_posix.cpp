#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/single_instance.hpp"
#include "platform/threads.hpp"

namespace vortelin::platform {
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// How long a second start keeps trying to reach a running launcher that is still starting up.
constexpr auto kHandOverWait = std::chrono::seconds(5);
constexpr auto kRetryPause = std::chrono::milliseconds(20);
// How long a launcher taking its claim back waits for the version it started to end.
constexpr auto kReclaimWait = std::chrono::seconds(10);
// How often the watcher looks whether it should stop.
constexpr int kWatchMilliseconds = 250;

}  // namespace

struct SingleInstance::State {
    int lock = -1;  // flock held on it while this is the running launcher
    int fifo = -1;  // read end (opened read-write, so it never reports a hang-up) of the raise FIFO
    std::atomic<bool> stopped{false};
    ~State() {
        if (lock >= 0) ::close(lock);
        // The watcher owns the FIFO once it runs; without one it is closed here.
        if (fifo >= 0) ::close(fifo);
    }
};

namespace {

// The FIFO a later start writes to. Only the running launcher makes or replaces it.
int open_raise_fifo(const fs::path& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) == 0 && !S_ISFIFO(status.st_mode)) ::unlink(path.c_str());
    if (::mkfifo(path.c_str(), 0600) != 0 && errno != EEXIST) return -1;
    // Read-write: the launcher is a writer of its own FIFO too, so poll never sees a hang-up when a
    // later start has written and gone.
    const int fifo = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fifo < 0) return -1;
    char stale[256];
    while (::read(fifo, stale, sizeof stale) > 0) {
    }
    return fifo;
}

// One byte to the running launcher; false when nobody reads the FIFO (yet).
bool ask_to_raise(const fs::path& path) {
    const int fifo = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fifo < 0) return false;
    const char byte = 'r';
    const auto written = ::write(fifo, &byte, 1);
    // A full FIFO holds raise requests enough already.
    const bool delivered = written == 1 || (written < 0 && errno == EAGAIN);
    ::close(fifo);
    return delivered;
}

}  // namespace

namespace {

// The folder's claim when nobody holds it; nullptr when another launcher does (held) or the folder
// cannot be used (not held).
std::shared_ptr<SingleInstance::State> take(const fs::path& config_folder, bool& held) {
    held = false;
    std::error_code error;
    fs::create_directories(config_folder, error);
    auto state = std::make_shared<SingleInstance::State>();
    // Close-on-exec: a browser or game this launcher starts must not inherit the lock and keep it
    // after the launcher has ended.
    state->lock = ::open((config_folder / "launcher.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (state->lock < 0) return nullptr;
    while (::flock(state->lock, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        held = errno == EWOULDBLOCK;
        return nullptr;
    }
    state->fifo = open_raise_fifo(config_folder / "launcher.raise");
    return state;
}

}  // namespace

SingleInstance SingleInstance::claim(const fs::path& config_folder) {
    const auto fifo_path = config_folder / "launcher.raise";
    const auto give_up_at = Clock::now() + kHandOverWait;
    for (;;) {
        bool held = false;
        if (auto state = take(config_folder, held)) return {Claim::First, std::move(state), config_folder};
        if (!held) return {Claim::Unknown, nullptr, config_folder};
        // Someone holds the lock: it is alive, and as soon as its FIFO is open it hears us. Until then
        // it is starting up, or it has just ended and the lock is about to be free.
        if (ask_to_raise(fifo_path)) return {Claim::OtherRunning, nullptr, config_folder};
        if (Clock::now() >= give_up_at) return {Claim::Unknown, nullptr, config_folder};
        std::this_thread::sleep_for(kRetryPause);
    }
}

bool SingleInstance::reclaim() {
    if (result_ != Claim::First) return false;
    if (state_ && state_->lock >= 0) return true;  // never let go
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
    if (state_) state_->stopped = true;
}

void SingleInstance::watch(std::function<void()> on_raise) {
    on_raise_ = on_raise;
    if (!state_ || state_->fifo < 0) return;
    const int fifo = std::exchange(state_->fifo, -1);
    try {
        start_detached_thread("instance-watch", [state = state_, fifo, on_raise = std::move(on_raise)] {
            pollfd watched{fifo, POLLIN, 0};
            while (!state->stopped) {
                if (::poll(&watched, 1, kWatchMilliseconds) <= 0) continue;
                // Released: what is in the FIFO is for the launcher that takes over.
                if (state->stopped) break;
                char bytes[64];
                bool asked = false;
                while (::read(fifo, bytes, sizeof bytes) > 0) asked = true;
                if (asked && !state->stopped) on_raise();
            }
            ::close(fifo);
        });
    } catch (const std::system_error&) {
        ::close(fifo);  // without a watcher a later start still hands over; the window just stays put
    }
}

void SingleInstance::release() {
    if (!state_) return;
    state_->stopped = true;
    if (state_->lock >= 0) {
        ::close(state_->lock);  // closing the only descriptor lets go of the flock
        state_->lock = -1;
    }
    // Without a watcher nobody reads the FIFO any more; a watcher closes it itself.
    if (state_->fifo >= 0) {
        ::close(state_->fifo);
        state_->fifo = -1;
    }
}

}  // namespace vortelin::platform
