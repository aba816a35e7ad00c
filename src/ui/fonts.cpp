#include "ui/fonts.hpp"

#include <array>
#include <cmath>
#include <cstddef>
#include <memory>
#include <utility>

extern const unsigned char vortelin_ui_font[];
extern const std::size_t vortelin_ui_font_size;
extern const unsigned char vortelin_mono_font[];
extern const std::size_t vortelin_mono_font_size;

namespace vortelin::ui {
namespace {

// Every text size the window draws, in points.
constexpr std::array kSizes{10.5f, 11.0f, 12.0f, 12.5f, 13.0f, 13.5f, 14.5f, 15.0f, 19.0f, 24.0f};
constexpr float kMonoSize = 12.5f;
constexpr float kDefaultSize = 13.5f;

// Latin with its extensions, Greek, Cyrillic, and general punctuation (dashes, ellipsis, middle dot).
constexpr ImWchar kAllGlyphs[] = {0x0020, 0x024F, 0x0370, 0x03FF, 0x0400, 0x04FF, 0x2000,
                                  0x206F, 0x20A0, 0x20CF, 0x2190, 0x21FF, 0};
// What the launcher's own texts use: ASCII, the middle dot, en and em dash, ellipsis, the arrow
// between an installed and a newer version.
constexpr ImWchar kFirstFrameGlyphs[] = {0x0020, 0x007E, 0x00B7, 0x00B7, 0x2013, 0x2014,
                                         0x2026, 0x2026, 0x2192, 0x2192, 0};

std::array<ImFont*, kSizes.size()> proportional{};
ImFont* monospace = nullptr;

std::size_t default_index() {
    for (std::size_t i = 0; i < kSizes.size(); ++i) {
        if (kSizes[i] == kDefaultSize) return i;
    }
    return 0;
}

ImFont* add(ImFontAtlas& atlas, const unsigned char* data, std::size_t size, float pixels,
            const ImWchar* ranges) {
    ImFontConfig config;
    config.FontDataOwnedByAtlas = false;  // the bytes live in the program image
    config.OversampleH = 2;
    config.OversampleV = 2;
    auto* bytes = const_cast<unsigned char*>(data);
    return atlas.AddFontFromMemoryTTF(bytes, static_cast<int>(size), pixels, &config, ranges);
}

// The default size goes first: it becomes the context's default font. Then the other sizes in
// order, then the monospace font; use_font_atlas finds them again by that order.
void add_fonts(ImFontAtlas& atlas, Glyphs glyphs, float scale) {
    const auto* ranges = glyphs == Glyphs::All ? kAllGlyphs : kFirstFrameGlyphs;
    add(atlas, vortelin_ui_font, vortelin_ui_font_size, kDefaultSize * scale, ranges);
    for (std::size_t i = 0; i < kSizes.size(); ++i) {
        if (i != default_index())
            add(atlas, vortelin_ui_font, vortelin_ui_font_size, kSizes[i] * scale, ranges);
    }
    add(atlas, vortelin_mono_font, vortelin_mono_font_size, kMonoSize * scale, ranges);
}

}  // namespace

std::unique_ptr<ImFontAtlas> build_font_atlas(Glyphs glyphs, float pixels_per_point) {
    auto atlas = std::make_unique<ImFontAtlas>();
    add_fonts(*atlas, glyphs, pixels_per_point);
    // The renderer uploads RGBA: convert here, off the first frame's path.
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    atlas->GetTexDataAsRGBA32(&pixels, &width, &height);
    return atlas;
}

void use_font_atlas(ImFontAtlas& atlas) {
    auto& io = ImGui::GetIO();
    io.Fonts = &atlas;
    std::size_t next = 0;
    const auto take = [&] {
        return next < static_cast<std::size_t>(atlas.Fonts.Size) ? atlas.Fonts[static_cast<int>(next++)]
                                                                 : nullptr;
    };
    proportional[default_index()] = take();
    for (std::size_t i = 0; i < kSizes.size(); ++i) {
        if (i != default_index()) proportional[i] = take();
    }
    monospace = take();
    io.FontDefault = proportional[default_index()];
    // ImGui's own text calls size the fonts in points; the window's renderer maps points to pixels.
    const ImFont* base = io.FontDefault;
    io.FontGlobalScale = base && base->FontSize > 0 ? kDefaultSize / base->FontSize : 1.0f;
}

void load_fonts() {
    auto& atlas = *ImGui::GetIO().Fonts;
    atlas.Clear();
    add_fonts(atlas, Glyphs::All, 1.0f);
    atlas.Build();
    use_font_atlas(atlas);
}

ImFont* font(float size) {
    std::size_t best = 0;
    for (std::size_t i = 1; i < kSizes.size(); ++i) {
        if (std::abs(kSizes[i] - size) < std::abs(kSizes[best] - size)) best = i;
    }
    return proportional[best];
}

ImFont* mono_font() {
    return monospace;
}

}  // namespace vortelin::ui
