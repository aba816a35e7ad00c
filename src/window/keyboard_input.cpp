#include "window/keyboard_input.hpp"

#include <imgui.h>

#include <utility>

namespace vortelin {
namespace {

bool from_keyboard(const SDL_Event& event) {
    return event.type == SDL_KEYDOWN || event.type == SDL_KEYUP || event.type == SDL_TEXTINPUT ||
           event.type == SDL_TEXTEDITING;
}

// The keys whose state is the modifiers'.
bool is_modifier(SDL_Scancode code) {
    return (code >= SDL_SCANCODE_LCTRL && code <= SDL_SCANCODE_RGUI) || code == SDL_SCANCODE_MODE ||
           code == SDL_SCANCODE_CAPSLOCK || code == SDL_SCANCODE_NUMLOCKCLEAR;
}

}  // namespace

bool KeyboardInput::take(const SDL_Event& event) {
    if (!from_keyboard(event)) return false;
    if (pressed_in_frame_) {
        held_.push_back(event);
        return true;
    }
    if (event.type == SDL_TEXTINPUT || event.type == SDL_TEXTEDITING) return false;
    const auto& key = event.key.keysym;
    if (event.type == SDL_KEYDOWN && !is_modifier(key.scancode)) pressed_in_frame_ = true;
    if (key.scancode == SDL_SCANCODE_TAB) {
        if (event.type == SDL_KEYDOWN && !(key.mod & (KMOD_CTRL | KMOD_ALT | KMOD_GUI))) {
            tab_steps_ += (key.mod & KMOD_SHIFT) ? -1 : 1;
        }
        return true;
    }
    return false;
}

void KeyboardInput::take_modifiers(const SDL_Event& event, ImGuiIO& io) {
    if (event.type != SDL_KEYDOWN && event.type != SDL_KEYUP) return;
    const Uint16 mod = event.key.keysym.mod;
    io.KeyShift = (mod & KMOD_SHIFT) != 0;
    io.KeyCtrl = (mod & KMOD_CTRL) != 0;
    io.KeyAlt = (mod & KMOD_ALT) != 0;
    io.KeySuper = (mod & KMOD_GUI) != 0;
}

std::vector<SDL_Event> KeyboardInput::next_frame() {
    pressed_in_frame_ = false;
    return std::exchange(held_, {});
}

int KeyboardInput::take_tab_steps() {
    return std::exchange(tab_steps_, 0);
}

}  // namespace vortelin
