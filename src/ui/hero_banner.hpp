#pragma once

#include "ui/frame.hpp"
#include "app/launcher_app.hpp"

namespace vortelin {

// Decodes the built-in picture and uploads it; ends the program if the picture is broken.
void load_hero_texture(LauncherApp& app, const TextureFactory& make_texture);

// The banner at the top of the Region tab: the picture scaled to cover, darkened, with rounded
// corners, a thin border and two lines of text.
void draw_hero_banner(const LauncherApp& app, float width);

// The part of the picture that covers a banner of this size, centred: {u0, v0, u1, v1}.
struct CoverUv {
    float u0, v0, u1, v1;
};
CoverUv cover_uv(float banner_width, float banner_height, float texture_width, float texture_height);

}  // namespace vortelin
