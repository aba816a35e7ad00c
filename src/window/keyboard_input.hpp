#pragma once

#include <SDL.h>

#include <vector>

struct ImGuiIO;

namespace vortelin {

// The keys for a frame. ImGui 1.86 reads a key's state and the modifiers once a frame, so a press
// and what follows it in one batch of events (a quick tap, keys a tool sends, a shortcut typed fast)
// would change them before the frame sees the press: Ctrl+V would paste nothing when V's release, or
// Ctrl's (tools let go of Ctrl before V), came with it. So after a key's press, the keyboard's events
// of the batch wait for the next frame, in their order: a frame sees at most one key's press (and
// the modifiers' before it), with the modifiers of that key's own event rather than SDL's state
// after the whole batch. Tab belongs to the launcher's focus order: it is counted here and kept from
// ImGui, whose own Tab only visits text fields.
class KeyboardInput {
  public:
    // True when the event is taken here: ImGui does not see it now.
    bool take(const SDL_Event& event);
    // After ImGui has seen a key event.
    static void take_modifiers(const SDL_Event& event, ImGuiIO& io);
    // At the start of a frame: the events held back, to be handled first (through take again).
    std::vector<SDL_Event> next_frame();
    int take_tab_steps();

  private:
    bool pressed_in_frame_ = false;  // a key other than a modifier went down in this frame's events
    std::vector<SDL_Event> held_;
    int tab_steps_ = 0;
};

}  // namespace vortelin
