#pragma once

#include <cstdint>
#include <functional>

#include "app/launcher_app.hpp"
#include "assets/hero_image.hpp"

namespace vortelin {

// What the frame asks of the window that hosts it.
struct WindowCommands {
    std::function<void()> close;
    std::function<void()> minimise;
    std::function<void()> start_drag;  // a window that moves itself by hit-testing may ignore this
};

// Uploads a picture to the GPU; the handle goes into ImGui's image calls.
using TextureFactory = std::function<TextureHandle(const RgbaImage&)>;

struct FrameEnvironment {
    double now = 0;     // seconds on the input clock
    int tab_steps = 0;  // Tab presses since the last frame, Shift+Tab counting -1
    WindowCommands window;
    TextureFactory make_texture;
    // The decoded banner picture, when the window decodes it ahead of the first frame; none: the
    // first frame decodes it.
    std::function<Outcome<RgbaImage>()> hero_picture;
};

// Draws one frame of the app, between ImGui::NewFrame and ImGui::Render; the app's tick has run
// before it (LauncherApp::tick).
void update_frame(LauncherApp& app, const FrameEnvironment& environment);

}  // namespace vortelin
