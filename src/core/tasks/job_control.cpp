#include "tasks/job_control.hpp"

namespace vortelin {
namespace {

// About 30 frames a second is smooth enough for a progress bar and costs little.
constexpr auto kWakeInterval = std::chrono::milliseconds(33);
// The speed is measured over windows of this length and smoothed, so it does not flicker.
constexpr auto kRateWindow = std::chrono::milliseconds(500);

}  // namespace

JobControl::JobControl(std::function<void()> wake) : wake_(std::move(wake)) {}

void JobControl::begin(JobStage stage, std::string subject, std::uint64_t total) {
    {
        std::lock_guard lock(mutex_);
        const bool can_cancel = progress_.can_cancel;
        const auto package = progress_.package;
        const auto packages = progress_.packages;
        progress_ =
            JobProgress{stage, std::move(subject), 0, total, 0, can_cancel, 0, 0, 0, package, packages};
        stages_.push_back({stage, progress_.subject, Clock::now()});
        rate_since_ = last_byte_ = Clock::now();
        rate_done_ = 0;
        rate_before_quiet_ = 0;
    }
    changed(true);
}

void JobControl::set_total(std::uint64_t total) {
    {
        std::lock_guard lock(mutex_);
        progress_.total = total;
    }
    changed(false);
}

void JobControl::set_done(std::uint64_t done) {
    {
        std::lock_guard lock(mutex_);
        progress_.done = done;
        rate_since_ = Clock::now();
        rate_done_ = done;
    }
    changed(true);
}

void JobControl::reconnecting(unsigned attempt, unsigned of) {
    {
        std::lock_guard lock(mutex_);
        progress_.reconnect = attempt;
        progress_.reconnects = of;
        progress_.bytes_per_second = 0;
        rate_before_quiet_ = 0;
    }
    changed(true);
}

void JobControl::package(unsigned number, unsigned of) {
    {
        std::lock_guard lock(mutex_);
        progress_.package = number;
        progress_.packages = of;
    }
    changed(true);
}

void JobControl::still_waiting() {
    bool moved = false;
    {
        std::lock_guard lock(mutex_);
        if (progress_.stage != JobStage::Downloading) return;
        const auto quiet = Clock::now() - last_byte_;
        if (quiet < kRateWindow) return;
        // The speed over the time since the bytes stopped: it falls as the quiet goes on.
        const double seconds = std::chrono::duration<double>(quiet).count();
        const double window = std::chrono::duration<double>(kRateWindow).count();
        const double rate = rate_before_quiet_ * window / seconds;
        const auto whole = static_cast<unsigned>(seconds);
        // The line changes each second, and the speed by a tenth of the old one.
        moved =
            whole != progress_.quiet_seconds || progress_.bytes_per_second - rate > 0.1 * rate_before_quiet_;
        if (moved) {
            progress_.bytes_per_second = rate;
            progress_.quiet_seconds = whole;
        }
    }
    if (moved) changed(true);
}

bool JobControl::wait_unless_cancelled(std::chrono::milliseconds duration) {
    std::unique_lock lock(mutex_);
    return cancel_signal_.wait_for(lock, duration, [this] { return cancelled(); });
}

void JobControl::advance(std::uint64_t amount) {
    bool flowing_again = false;
    {
        std::lock_guard lock(mutex_);
        progress_.done += amount;
        if (progress_.reconnect != 0 && amount > 0) {
            progress_.reconnect = 0;
            flowing_again = true;
        }
        if (progress_.stage == JobStage::Downloading && amount > 0) {
            const auto now = Clock::now();
            if (progress_.quiet_seconds != 0 || now - last_byte_ >= kRateWindow) {
                // After a quiet spell the speed starts afresh from what comes now.
                flowing_again = flowing_again || progress_.quiet_seconds != 0;
                progress_.quiet_seconds = 0;
                progress_.bytes_per_second = 0;
                rate_since_ = last_byte_;
                rate_done_ = progress_.done - amount;
            }
            last_byte_ = now;
            const auto elapsed = now - rate_since_;
            if (elapsed >= kRateWindow) {
                const double seconds = std::chrono::duration<double>(elapsed).count();
                const double rate = static_cast<double>(progress_.done - rate_done_) / seconds;
                progress_.bytes_per_second =
                    progress_.bytes_per_second == 0 ? rate : 0.5 * progress_.bytes_per_second + 0.5 * rate;
                rate_since_ = now;
                rate_done_ = progress_.done;
                rate_before_quiet_ = progress_.bytes_per_second;
            }
        }
    }
    changed(flowing_again);
}

void JobControl::past_the_point_of_no_return() {
    {
        std::lock_guard lock(mutex_);
        progress_.can_cancel = false;
    }
    changed(true);
}

bool JobControl::begin_must_finish() {
    {
        std::lock_guard lock(mutex_);
        if (cancelled()) return false;
        ++must_finish_;
        progress_.can_cancel = false;
    }
    changed(true);
    return true;
}

void JobControl::end_must_finish() {
    {
        std::lock_guard lock(mutex_);
        --must_finish_;
    }
    // The window may be waiting for this to close.
    changed(true);
}

bool JobControl::must_finish() const {
    std::lock_guard lock(mutex_);
    return must_finish_ > 0;
}

void JobControl::cancel() {
    {
        // Under the lock, so a worker between its check and its wait cannot miss the signal, and a
        // write that must finish either began before, or does not begin.
        std::lock_guard lock(mutex_);
        cancelled_.store(true, std::memory_order_relaxed);
    }
    cancel_signal_.notify_all();
    version_.fetch_add(1, std::memory_order_acq_rel);
}

std::optional<MustFinish> MustFinish::begin(JobControl* control) {
    if (control && !control->begin_must_finish()) return std::nullopt;
    return MustFinish(control);
}

JobProgress JobControl::progress() const {
    std::lock_guard lock(mutex_);
    return progress_;
}

std::vector<StageMark> JobControl::stages() const {
    std::lock_guard lock(mutex_);
    return stages_;
}

void JobControl::changed(bool urgent) {
    version_.fetch_add(1, std::memory_order_acq_rel);
    if (!wake_) return;
    const auto now = Clock::now().time_since_epoch().count();
    auto last = last_wake_.load(std::memory_order_relaxed);
    const auto interval = std::chrono::duration_cast<Clock::duration>(kWakeInterval).count();
    if (!urgent && now - last < interval) return;
    // Only one of several racing callers wakes the window for this interval.
    if (!last_wake_.compare_exchange_strong(last, now, std::memory_order_relaxed) && !urgent) return;
    wake_();
}

}  // namespace vortelin
