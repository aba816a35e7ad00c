// The keys as the frame loop hands them to ImGui, which reads a key's state once a frame: every press
// in a batch of events that arrive together (a tool's keys, a shortcut typed fast) must be down at
// the start of some frame, with the modifiers it was pressed with.
#include "window/keyboard_input.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace vortelin {
namespace {

SDL_Event key(Uint32 type, SDL_Scancode code, Uint16 mod = KMOD_NONE) {
    SDL_Event event{};
    event.type = type;
    event.key.type = type;
    event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    event.key.keysym.scancode = code;
    event.key.keysym.mod = mod;
    return event;
}
SDL_Event down(SDL_Scancode code, Uint16 mod = KMOD_NONE) {
    return key(SDL_KEYDOWN, code, mod);
}
SDL_Event up(SDL_Scancode code, Uint16 mod = KMOD_NONE) {
    return key(SDL_KEYUP, code, mod);
}

// What ImGui reads at the start of a frame: the keys that went down since the last one ("v", or
// "ctrl+v" when Ctrl was down by the frame), and the Tab steps counted for it.
struct Frame {
    std::vector<std::string> presses;
    int tab_steps = 0;
    bool operator==(const Frame&) const = default;
    friend void PrintTo(const Frame& frame, std::ostream* out) {
        *out << "{";
        for (const auto& press : frame.presses) *out << press << " ";
        *out << "tab " << frame.tab_steps << "}";
    }
};

std::string name_of(SDL_Scancode code) {
    switch (code) {
        case SDL_SCANCODE_A:
            return "a";
        case SDL_SCANCODE_B:
            return "b";
        case SDL_SCANCODE_V:
            return "v";
        case SDL_SCANCODE_LCTRL:
            return "ctrl";
        case SDL_SCANCODE_LSHIFT:
            return "shift";
        default:
            return "key " + std::to_string(static_cast<int>(code));
    }
}

// The frame loop's order: each frame first takes the events held back, then one batch (empty once
// the batches run out, until nothing is held).
std::vector<Frame> frames_for(const std::vector<std::vector<SDL_Event>>& batches) {
    KeyboardInput keys;
    ImGuiIO io;
    std::map<SDL_Scancode, bool> is_down;
    std::vector<Frame> frames;
    std::vector<SDL_Scancode> went_down;
    const auto handle = [&](const SDL_Event& event) {
        if (keys.take(event)) return;
        if (event.type == SDL_KEYDOWN && !is_down[event.key.keysym.scancode]) {
            went_down.push_back(event.key.keysym.scancode);
        }
        if (event.type == SDL_KEYDOWN || event.type == SDL_KEYUP) {
            is_down[event.key.keysym.scancode] = event.type == SDL_KEYDOWN;
        }
        KeyboardInput::take_modifiers(event, io);
    };
    // Each frame handles at least the first event held for it, so the loop ends.
    for (std::size_t i = 0;; ++i) {
        const auto held = keys.next_frame();
        if (i >= batches.size() && held.empty()) break;
        for (const auto& event : held) handle(event);
        if (i < batches.size()) {
            for (const auto& event : batches[i]) handle(event);
        }
        Frame frame;
        for (const auto code : went_down) {
            // A press counts when it is still down as the frame starts; one released in the same
            // frame is what ImGui never sees.
            if (!is_down[code]) continue;
            const bool modifier = code == SDL_SCANCODE_LCTRL || code == SDL_SCANCODE_LSHIFT;
            frame.presses.push_back((io.KeyCtrl && !modifier ? "ctrl+" : "") + name_of(code));
        }
        went_down.clear();
        frame.tab_steps = keys.take_tab_steps();
        frames.push_back(frame);
    }
    return frames;
}

TEST(KeyboardInput, EveryPressOfABatchIsDownAtAFrameWithItsModifiers) {
    const auto ctrl = SDL_SCANCODE_LCTRL;
    const auto shift = SDL_SCANCODE_LSHIFT;
    const auto v = SDL_SCANCODE_V;
    const auto a = SDL_SCANCODE_A;
    const auto b = SDL_SCANCODE_B;
    const auto tab = SDL_SCANCODE_TAB;
    struct Case {
        const char* what;
        std::vector<std::vector<SDL_Event>> batches;
        std::vector<Frame> frames;
    };
    const std::vector<Case> cases = {
        {"Ctrl+V at once",
         {{down(ctrl, KMOD_LCTRL), down(v, KMOD_LCTRL), up(v, KMOD_LCTRL), up(ctrl)}},
         {{{"ctrl", "ctrl+v"}, 0}, {{}, 0}}},
        // Ctrl went down in an earlier frame; V and both releases come together (how a paste from a
        // tool lost its Ctrl: the Ctrl release after V's took the modifier away before the frame).
        {"Ctrl held from the frame before",
         {{down(ctrl, KMOD_LCTRL)}, {down(v, KMOD_LCTRL), up(v, KMOD_LCTRL), up(ctrl)}},
         {{{"ctrl"}, 0}, {{"ctrl+v"}, 0}, {{}, 0}}},
        // xdotool's order: Ctrl goes up before V does.
        {"Ctrl let go before V, at once",
         {{down(ctrl, KMOD_LCTRL), down(v, KMOD_LCTRL), up(ctrl), up(v)}},
         {{{"ctrl", "ctrl+v"}, 0}, {{}, 0}}},
        {"Ctrl let go before V, Ctrl from the frame before",
         {{down(ctrl, KMOD_LCTRL)}, {down(v, KMOD_LCTRL), up(ctrl), up(v)}},
         {{{"ctrl"}, 0}, {{"ctrl+v"}, 0}, {{}, 0}}},
        {"two quick taps", {{down(a), up(a), down(b), up(b)}}, {{{"a"}, 0}, {{"b"}, 0}, {{}, 0}}},
        {"Tab after a tap keeps its place",
         {{down(a), up(a), down(tab), up(tab)}},
         {{{"a"}, 0}, {{}, 1}, {{}, 0}}},
        {"Shift+Tab at once",
         {{down(shift, KMOD_LSHIFT), down(tab, KMOD_LSHIFT), up(tab, KMOD_LSHIFT), up(shift)}},
         {{{"shift"}, -1}, {{}, 0}}},
        {"Ctrl+Tab moves no focus",
         {{down(ctrl, KMOD_LCTRL), down(tab, KMOD_LCTRL), up(tab), up(ctrl)}},
         {{{"ctrl"}, 0}, {{}, 0}}},
        {"one key a frame",
         {{down(a)}, {up(a)}, {down(b)}, {up(b)}},
         {{{"a"}, 0}, {{}, 0}, {{"b"}, 0}, {{}, 0}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(frames_for(c.batches), c.frames) << c.what;
    }
}

TEST(KeyboardInput, TextTypedWithTheKeysFollowsThemIntoTheNextFrame) {
    KeyboardInput keys;
    SDL_Event text{};
    text.type = SDL_TEXTINPUT;
    text.text.text[0] = 'b';
    EXPECT_FALSE(keys.take(down(SDL_SCANCODE_A)));
    EXPECT_TRUE(keys.take(up(SDL_SCANCODE_A)));
    EXPECT_TRUE(keys.take(down(SDL_SCANCODE_B)));
    EXPECT_TRUE(keys.take(text));
    const auto held = keys.next_frame();
    ASSERT_EQ(held.size(), 3U);
    EXPECT_EQ(held[0].type, SDL_KEYUP);
    EXPECT_EQ(held[1].type, SDL_KEYDOWN);
    EXPECT_EQ(held[2].type, SDL_TEXTINPUT);
    // Text on its own goes to ImGui at once.
    EXPECT_FALSE(keys.take(text));
}

}  // namespace
}  // namespace vortelin
