#include "ui/hero_banner.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "support/fatal.hpp"
#include "ui/colour.hpp"
#include "ui/draw_log.hpp"
#include "ui/fonts.hpp"

namespace vortelin {
namespace {

constexpr float kRadius = 12.0f;
constexpr Rgb kSubtitleColour{190, 203, 220};
constexpr std::string_view kTitle = "Vortelin Private";
constexpr std::string_view kSubtitle = "Private community server";

ImVec2 extent_of(std::string_view text, float size) {
    return ui::font(size)->CalcTextSizeA(size, FLT_MAX, 0, text.data(), text.data() + text.size());
}

void text_left_centred(ImDrawList* draw, std::string_view text, float size, ImVec2 anchor, Rgb colour) {
    const auto extent = extent_of(text, size);
    draw->AddText(ui::font(size), size, {anchor.x, anchor.y - extent.y * 0.5f}, ui::u32(colour), text.data(),
                  text.data() + text.size());
    VORTELIN_LOG_DRAWN(std::string(text), std::string(text), {anchor.x, anchor.y - extent.y * 0.5f},
                       {anchor.x + extent.x, anchor.y + extent.y * 0.5f}, true, false, colour, size);
}

// Paints the panel colour between a corner and the quarter circle inside it, as a fan from the corner.
void mask_corner(ImDrawList* draw, ImVec2 corner, ImVec2 centre, float sx, float sy) {
    ImVec2 arc[9];
    for (int i = 0; i <= 8; ++i) {
        const float angle = static_cast<float>(i) * std::numbers::pi_v<float> / 16.0f;
        arc[i] = {centre.x + sx * kRadius * std::cos(angle), centre.y + sy * kRadius * std::sin(angle)};
    }
    const auto colour = ui::u32(palette::kPanel);
    for (int i = 0; i < 8; ++i) draw->AddTriangleFilled(corner, arc[i], arc[i + 1], colour);
}

}  // namespace

void load_hero_texture(LauncherApp& app, const TextureFactory& make_texture,
                       const std::function<Outcome<RgbaImage>()>& picture) {
    auto image = picture ? picture() : decode_png(hero_png());
    if (!image) fatal("hero asset: " + image.error());
    app.set_hero_texture(make_texture ? make_texture(*image) : TextureHandle{0, image->width, image->height});
}

CoverUv cover_uv(float banner_width, float banner_height, float texture_width, float texture_height) {
    const float scale = std::max(banner_width / texture_width, banner_height / texture_height);
    const float shown_u = banner_width / (texture_width * scale);
    const float shown_v = banner_height / (texture_height * scale);
    return {(1 - shown_u) * 0.5f, (1 - shown_v) * 0.5f, (1 + shown_u) * 0.5f, (1 + shown_v) * 0.5f};
}

float hero_text_right(float height) {
    if (height >= kHeroTwoLineHeight)
        return 18 + std::max(extent_of(kTitle, 24.0f).x, extent_of(kSubtitle, 12.5f).x);
    return 18 + extent_of(kTitle, 19.0f).x + 14 + extent_of(kSubtitle, 12.5f).x;
}

void draw_hero_banner(const LauncherApp& app, float width, float height) {
    const ImVec2 min = ImGui::GetCursorScreenPos();
    ImGui::Dummy({width, height});
    const ImVec2 max{min.x + width, min.y + height};
    const float cy = (min.y + max.y) * 0.5f;
    auto* draw = ImGui::GetWindowDrawList();

    draw->PushClipRect(min, max, true);
    if (const auto& texture = app.hero_texture(); texture && texture->width > 0 && texture->height > 0) {
        const auto uv =
            cover_uv(width, height, static_cast<float>(texture->width), static_cast<float>(texture->height));
        draw->AddImage(reinterpret_cast<ImTextureID>(texture->id), min, max, {uv.u0, uv.v0}, {uv.u1, uv.v1});
    }
    draw->AddRectFilled(min, max, IM_COL32(0, 0, 0, 120));

    // Rounded corners by masking, so the picture itself needs no rounded clipping. Exact fans, no
    // anti-aliased seams between the triangles.
    const auto flags = draw->Flags;
    draw->Flags &= ~ImDrawListFlags_AntiAliasedFill;
    mask_corner(draw, min, {min.x + kRadius, min.y + kRadius}, -1, -1);
    mask_corner(draw, {max.x, min.y}, {max.x - kRadius, min.y + kRadius}, 1, -1);
    mask_corner(draw, max, {max.x - kRadius, max.y - kRadius}, 1, 1);
    mask_corner(draw, {min.x, max.y}, {min.x + kRadius, max.y - kRadius}, -1, 1);
    draw->Flags = flags;

    draw->AddRect({min.x + 0.5f, min.y + 0.5f}, {max.x - 0.5f, max.y - 0.5f}, ui::u32(palette::kCardBorder),
                  kRadius, 0, 1.0f);
    if (height >= kHeroTwoLineHeight) {
        text_left_centred(draw, kTitle, 24.0f, {min.x + 18, cy - 9}, palette::kWhite);
        text_left_centred(draw, kSubtitle, 12.5f, {min.x + 18, cy + 14}, kSubtitleColour);
    } else {
        // A low banner: the title a size smaller, the subtitle beside it on the same middle line.
        text_left_centred(draw, kTitle, 19.0f, {min.x + 18, cy}, palette::kWhite);
        text_left_centred(draw, kSubtitle, 12.5f, {min.x + 18 + extent_of(kTitle, 19.0f).x + 14, cy + 1},
                          kSubtitleColour);
    }
    draw->PopClipRect();
}

}  // namespace vortelin
