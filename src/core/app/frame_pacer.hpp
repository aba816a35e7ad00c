#pragma once

#include <optional>
#include <vector>

namespace vortelin {

// When the window draws its next frame. No frames while nothing changes; at once (within the frame
// cap) on input, then a few to settle; while a job runs, only when its progress moved or a result
// waits, at most about 30 times a second, and one more after a result. The loop asks once a turn
// with what it has seen, then draws or waits.
class FramePacer {
  public:
    // What the loop saw in one turn. Times are seconds on the loop's clock.
    struct Turn {
        double now = 0;
        bool input = false;            // events from the player or the system
        int jobs = 0;                  // jobs whose result has not been taken yet
        bool message_waiting = false;  // one of them has delivered
        bool progress_moved = false;   // a job's progress changed since the last frame
        bool changed = false;          // a look (at files, at running games) found a change
        std::vector<double> due;       // moments when the frame has work: it draws once one has come
    };
    struct Step {
        bool draw = false;
        // Otherwise how long to wait for an event before asking again, in milliseconds (at least 1);
        // none: until an event comes.
        std::optional<int> wait_ms;
    };

    // ImGui settles hover and click states over a few frames after input.
    static constexpr int kFramesAfterInput = 3;
    // A job's result or a look's change can change the layout, and ImGui sizes a scroll area by the
    // frame before (a list that got shorter keeps its scroll bar for one frame): one more frame.
    static constexpr int kFramesAfterNews = 1;
    // Caps the redraw rate when vsync is not honoured.
    static constexpr double kFrameSeconds = 0.016;
    // While only a job's progress moves: about 30 frames a second.
    static constexpr double kProgressSeconds = 0.033;
    // A worker's wake-up can race with the loop going to sleep; while jobs run, the loop also looks
    // for news this often, without drawing when there is none.
    static constexpr double kNewsCheckSeconds = 0.1;

    // Draw, or how long to wait. A draw counts as the frame drawn at turn.now: the caller draws it.
    // Input and news are kept until that frame, so a turn that must wait for the cap loses neither.
    Step next(const Turn& turn);
    // One more frame after the next, whatever comes (the fonts just got every glyph).
    void want_another_frame();

  private:
    std::optional<double> last_frame_;
    int frames_left_ = kFramesAfterInput;  // the first frames settle like input
    bool input_seen_ = false;
    bool news_seen_ = false;
    bool layout_news_seen_ = false;  // news other than progress
};

}  // namespace vortelin
