#include "ui/fonts.hpp"

#include <array>
#include <cmath>
#include <cstddef>
#include <utility>

extern const unsigned char vortelin_ui_font[];
extern const std::size_t vortelin_ui_font_size;
extern const unsigned char vortelin_mono_font[];
extern const std::size_t vortelin_mono_font_size;

namespace vortelin::ui {
namespace {

// Every text size the window draws, in points.
constexpr std::array kSizes{10.5f, 11.0f, 11.5f, 12.0f, 12.5f, 13.0f, 13.5f, 14.5f, 15.0f, 19.0f, 24.0f};
constexpr float kMonoSize = 12.5f;
constexpr float kDefaultSize = 13.5f;

// Latin with its extensions, Greek, Cyrillic, and general punctuation (dashes, ellipsis, middle dot).
constexpr ImWchar kGlyphRanges[] = {0x0020, 0x024F, 0x0370, 0x03FF, 0x0400, 0x04FF,
                                    0x2000, 0x206F, 0x20A0, 0x20CF, 0x2190, 0x21FF, 0};

std::array<ImFont*, kSizes.size()> proportional{};
ImFont* monospace = nullptr;

ImFont* add(const unsigned char* data, std::size_t size, float points) {
    ImFontConfig config;
    config.FontDataOwnedByAtlas = false;  // the bytes live in the program image
    config.OversampleH = 2;
    config.OversampleV = 2;
    auto* bytes = const_cast<unsigned char*>(data);
    return ImGui::GetIO().Fonts->AddFontFromMemoryTTF(bytes, static_cast<int>(size), points, &config, kGlyphRanges);
}

}  // namespace

void load_fonts() {
    auto& io = ImGui::GetIO();
    io.Fonts->Clear();
    // The default size goes first: it becomes the context's default font.
    std::size_t default_index = 0;
    for (std::size_t i = 0; i < kSizes.size(); ++i) {
        if (kSizes[i] == kDefaultSize) default_index = i;
    }
    proportional[default_index] = add(vortelin_ui_font, vortelin_ui_font_size, kDefaultSize);
    for (std::size_t i = 0; i < kSizes.size(); ++i) {
        if (i != default_index) proportional[i] = add(vortelin_ui_font, vortelin_ui_font_size, kSizes[i]);
    }
    monospace = add(vortelin_mono_font, vortelin_mono_font_size, kMonoSize);
    io.FontDefault = proportional[default_index];
    io.Fonts->Build();
}

ImFont* font(float size) {
    std::size_t best = 0;
    for (std::size_t i = 1; i < kSizes.size(); ++i) {
        if (std::abs(kSizes[i] - size) < std::abs(kSizes[best] - size)) best = i;
    }
    return proportional[best];
}

ImFont* mono_font() { return monospace; }

}  // namespace vortelin::ui
