#pragma once

#include "app/launcher_app.hpp"
#include "ui/frame.hpp"

namespace vortelin {

// Uploads the built-in picture (decoded by picture, or here when none is given); ends the program if
// the picture is broken.
void load_hero_texture(LauncherApp& app, const TextureFactory& make_texture,
                       const std::function<Outcome<RgbaImage>()>& picture = {});

// The banner's height when nothing else needs its room.
inline constexpr float kHeroHeight = 132.0f;
// Below this height the two lines of text go side by side.
inline constexpr float kHeroTwoLineHeight = 76.0f;

// The banner at the top of the Region tab: the picture scaled to cover, darkened, with rounded
// corners, a thin border and two lines of text. Lower than usual when the tab needs the room.
void draw_hero_banner(const LauncherApp& app, float width, float height = kHeroHeight);

// How far right of the banner's left edge its text reaches at this height: what lies right of it is
// free for a line of the tab's own.
float hero_text_right(float height);

// The part of the picture that covers a banner of this size, centred: {u0, v0, u1, v1}.
struct CoverUv {
    float u0, v0, u1, v1;
};
CoverUv cover_uv(float banner_width, float banner_height, float texture_width, float texture_height);

}  // namespace vortelin
