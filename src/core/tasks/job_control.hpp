#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vortelin {

enum class JobStage : std::uint8_t {
    Starting,
    Downloading,
    Verifying,
    Unpacking,
    Flushing,
    Moving,
    Removing,
    Checking
};

// The status text of a job the player cancelled.
inline constexpr std::string_view kCancelled = "Cancelled";

// What a running job has done so far, as the window shows it.
struct JobProgress {
    JobStage stage = JobStage::Starting;
    std::string subject;          // what the stage works on: a package's label, a plugin's file name
    std::uint64_t done = 0;       // bytes while downloading, files while unpacking or moving
    std::uint64_t total = 0;      // 0 when not known: the window shows a moving bar
    double bytes_per_second = 0;  // while downloading
    bool can_cancel = true;       // false once the job is past the point where it can be undone
    // While a download waits to reconnect after its connection was lost, and until bytes flow
    // again: which reconnect this is, of how many. 0 otherwise.
    unsigned reconnect = 0;
    unsigned reconnects = 0;
    // While downloading: whole seconds since the last byte arrived (the speed falls meanwhile).
    unsigned quiet_seconds = 0;
    // A job of several packages: which one the stage works on, of how many; 0 otherwise.
    unsigned package = 0;
    unsigned packages = 0;
};

// When a stage began, for the benchmark's stage times.
struct StageMark {
    JobStage stage;
    std::string subject;
    std::chrono::steady_clock::time_point at;
};

// Shared between one worker and the window. The worker reports progress and looks for a cancel
// between small steps; the window reads the progress and may ask for a cancel. Every member is safe
// to call from either thread.
class JobControl {
  public:
    // wake is called (from the worker) when the window should draw a new frame; at most about 30
    // times a second for progress, at once for a new stage.
    explicit JobControl(std::function<void()> wake = {});

    // --- worker side ---
    void begin(JobStage stage, std::string subject, std::uint64_t total = 0);
    void set_total(std::uint64_t total);
    // Where a download stands after it reconnected: the bytes it already has, or 0 when it starts over.
    void set_done(std::uint64_t done);
    void advance(std::uint64_t amount);
    // The one call a job's loop makes per step: counts amount done and says whether to go on
    // (false once a cancel came). With no control (a job run directly) it always goes on.
    [[nodiscard]] bool checkpoint(std::uint64_t amount = 0) {
        if (amount > 0) advance(amount);
        return !cancelled();
    }
    // The connection was lost: reconnect number attempt of at most; cleared when bytes arrive again.
    void reconnecting(unsigned attempt, unsigned of);
    // The stages that follow work on package number `number` of `of` (0 of 0: no such count).
    void package(unsigned number, unsigned of);
    // A download's loop looks at its connection and nothing came: the speed shown falls, and the
    // seconds without a byte are counted. Cheap enough to call every few milliseconds.
    void still_waiting();
    // Waits until the time has passed or a cancel came, whichever is first; true when cancelled.
    bool wait_unless_cancelled(std::chrono::milliseconds duration);
    // From here on a cancel would leave things half done: the Cancel button goes away.
    void past_the_point_of_no_return();
    bool cancelled() const { return cancelled_.load(std::memory_order_relaxed); }
    // Around a write of the player's files that must not be cut off (a move step, a removal): the
    // window waits for it before the process ends. Past the point of no return too. False, and
    // nothing begins, when a cancel came first: after cancel() returns no such write begins.
    bool begin_must_finish();
    void end_must_finish();

    // --- window side ---
    void cancel();
    bool cancel_requested() const { return cancelled(); }
    JobProgress progress() const;
    // A write of the player's files is under way: closing must wait for it.
    bool must_finish() const;
    // Changes whenever the progress changes: the window draws only when it moved.
    std::uint64_t version() const { return version_.load(std::memory_order_acquire); }
    std::vector<StageMark> stages() const;

  private:
    using Clock = std::chrono::steady_clock;
    void changed(bool urgent);

    std::function<void()> wake_;
    std::atomic<bool> cancelled_{false};
    std::atomic<std::uint64_t> version_{0};
    std::atomic<Clock::rep> last_wake_{0};

    mutable std::mutex mutex_;
    std::condition_variable cancel_signal_;
    int must_finish_ = 0;
    JobProgress progress_;
    std::vector<StageMark> stages_;
    Clock::time_point rate_since_{};
    std::uint64_t rate_done_ = 0;
    Clock::time_point last_byte_{};
    double rate_before_quiet_ = 0;  // the speed when the bytes stopped
};

// checkpoint for a control that may be absent.
[[nodiscard]] inline bool checkpoint(JobControl* control, std::uint64_t amount = 0) {
    return !control || control->checkpoint(amount);
}

// begin_must_finish .. end_must_finish for a scope; without a control (a job run directly) it
// always begins.
class MustFinish {
  public:
    static std::optional<MustFinish> begin(JobControl* control);
    MustFinish(MustFinish&& other) noexcept : control_(std::exchange(other.control_, nullptr)) {}
    MustFinish& operator=(MustFinish&& other) noexcept {
        if (this != &other) {
            if (control_) control_->end_must_finish();
            control_ = std::exchange(other.control_, nullptr);
        }
        return *this;
    }
    MustFinish(const MustFinish&) = delete;
    MustFinish& operator=(const MustFinish&) = delete;
    ~MustFinish() {
        if (control_) control_->end_must_finish();
    }

  private:
    explicit MustFinish(JobControl* control) : control_(control) {}
    JobControl* control_;
};

}  // namespace vortelin
