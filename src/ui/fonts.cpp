#include "ui/fonts.hpp"

#include <array>
#include <cmath>
#include <cstddef>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "platform/os.hpp"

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

// The blocks a CJK font brings: CJK radicals to the unified ideographs (with kana, bopomofo and
// CJK punctuation), Hangul syllables, compatibility ideographs, full-width forms.
bool cjk(unsigned code) {
    return (code >= 0x2E80 && code <= 0x9FFF) || (code >= 0xAC00 && code <= 0xD7AF) ||
           (code >= 0xF900 && code <= 0xFAFF) || (code >= 0xFF00 && code <= 0xFFEF);
}

// The characters noted (UI thread only), and whether any came since the last full atlas.
std::set<ImWchar> wanted;
bool wanted_since_build = false;

// The system's CJK font, read once when first needed (it serves every atlas after).
struct ExtraFont {
    std::vector<unsigned char> bytes;
};
const ExtraFont* cjk_font() {
    static std::optional<ExtraFont> font = []() -> std::optional<ExtraFont> {
        for (const auto& file : platform::cjk_font_files()) {
            std::ifstream in(file, std::ios::binary | std::ios::ate);
            const auto size = static_cast<std::streamoff>(in.tellg());
            if (!in || size <= 0) continue;
            std::vector<unsigned char> bytes(static_cast<std::size_t>(size));
            in.seekg(0);
            if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) continue;
            return ExtraFont{std::move(bytes)};
        }
        return std::nullopt;
    }();
    return font ? &*font : nullptr;
}

// The ranges of the characters to merge, alive until the atlas that reads them is built.
ImVector<ImWchar> merged_ranges;

// Merges the CJK font into the font just added, for the wanted characters only.
void merge_wanted(ImFontAtlas& atlas, float pixels) {
    const auto* extra = cjk_font();
    if (!extra || merged_ranges.empty()) return;
    ImFontConfig config;
    config.MergeMode = true;
    config.FontDataOwnedByAtlas = false;  // kept in cjk_font for the next atlas
    // Dense glyphs gain little from oversampling and would take four times the atlas.
    config.OversampleH = 1;
    config.OversampleV = 1;
    auto* bytes = const_cast<unsigned char*>(extra->bytes.data());
    atlas.AddFontFromMemoryTTF(bytes, static_cast<int>(extra->bytes.size()), pixels, &config,
                               merged_ranges.Data);
}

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
// The full atlas also merges the system's CJK font into every size, for the characters noted so
// far (on the UI thread; the first frame's atlas, built elsewhere, has none of them).
void add_fonts(ImFontAtlas& atlas, Glyphs glyphs, float scale) {
    const auto* ranges = glyphs == Glyphs::All ? kAllGlyphs : kFirstFrameGlyphs;
    const bool merge = glyphs == Glyphs::All && !wanted.empty();
    if (glyphs == Glyphs::All) {
        merged_ranges.clear();
        if (merge) {
            ImFontGlyphRangesBuilder builder;
            for (const ImWchar code : wanted) builder.AddChar(code);
            builder.BuildRanges(&merged_ranges);
        }
        wanted_since_build = false;
    }
    const auto with_extra = [&](const unsigned char* data, std::size_t size, float pixels) {
        add(atlas, data, size, pixels, ranges);
        if (merge) merge_wanted(atlas, pixels);
    };
    with_extra(vortelin_ui_font, vortelin_ui_font_size, kDefaultSize * scale);
    for (std::size_t i = 0; i < kSizes.size(); ++i) {
        if (i != default_index()) with_extra(vortelin_ui_font, vortelin_ui_font_size, kSizes[i] * scale);
    }
    with_extra(vortelin_mono_font, vortelin_mono_font_size, kMonoSize * scale);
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

void want_glyphs(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0xE2) continue;  // below U+2000: the embedded fonts' own
        if (lead >= 0xF0) {         // beyond 16 bits, which ImGui 1.86's characters cannot hold
            i += 3;
            continue;
        }
        if (i + 2 >= text.size()) break;  // cut short: nothing to draw
        const unsigned code = (static_cast<unsigned>(lead & 0x0F) << 12) |
                              (static_cast<unsigned>(static_cast<unsigned char>(text[i + 1]) & 0x3F) << 6) |
                              (static_cast<unsigned>(static_cast<unsigned char>(text[i + 2]) & 0x3F));
        i += 2;
        if (cjk(code) && wanted.insert(static_cast<ImWchar>(code)).second) wanted_since_build = true;
    }
}

bool more_glyphs_wanted() {
    return wanted_since_build && cjk_font() != nullptr;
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
