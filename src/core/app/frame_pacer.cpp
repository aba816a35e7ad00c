#include "app/frame_pacer.hpp"

#include <algorithm>
#include <cmath>

namespace vortelin {
namespace {

// No wait is longer than a day: a moment far off is asked about again then.
constexpr double kLongestWaitMs = 24.0 * 60 * 60 * 1000;

// Rounded up, so that the loop wakes at the moment rather than just before it and waits again
// (the allowance keeps an exact millisecond from rounding up to the next one).
int milliseconds_until(double moment, double now) {
    const double ms = std::ceil((moment - now) * 1000.0 - 1e-6);
    return static_cast<int>(std::clamp(ms, 1.0, kLongestWaitMs));
}

}  // namespace

FramePacer::Step FramePacer::next(const Turn& turn) {
    const bool due_now = std::ranges::any_of(turn.due, [&](double moment) { return turn.now >= moment; });
    input_seen_ = input_seen_ || turn.input;
    layout_news_seen_ = layout_news_seen_ || turn.message_waiting || turn.changed || due_now;
    news_seen_ = news_seen_ || layout_news_seen_ || turn.progress_moved;

    const bool settling = input_seen_ || frames_left_ > 0;
    if (settling || news_seen_) {
        const double gap = settling ? kFrameSeconds : kProgressSeconds;
        if (last_frame_ && turn.now < *last_frame_ + gap) {
            return {false, milliseconds_until(*last_frame_ + gap, turn.now)};
        }
        last_frame_ = turn.now;
        frames_left_ = input_seen_ ? kFramesAfterInput : std::max(0, frames_left_ - 1);
        if (layout_news_seen_) frames_left_ = std::max(frames_left_, kFramesAfterNews);
        input_seen_ = false;
        news_seen_ = false;
        layout_news_seen_ = false;
        return {true, std::nullopt};
    }

    // Nothing to draw: sleep until the first due moment, and while jobs run no longer than the
    // news check; with neither, until an event comes.
    std::optional<double> wake;
    for (const double moment : turn.due) wake = std::min(wake.value_or(moment), moment);
    if (turn.jobs > 0)
        wake = std::min(wake.value_or(turn.now + kNewsCheckSeconds), turn.now + kNewsCheckSeconds);
    if (!wake) return {false, std::nullopt};
    return {false, milliseconds_until(*wake, turn.now)};
}

void FramePacer::want_another_frame() {
    frames_left_ = std::max(frames_left_, 1);
}

}  // namespace vortelin
