#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "support/outcome.hpp"

namespace vortelin {

// 8-bit RGBA pixels, unpremultiplied, rows top to bottom.
struct RgbaImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;
};

// A picture uploaded to the GPU: the renderer's handle and the picture's size in pixels.
struct TextureHandle {
    std::uintptr_t id = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// Decodes PNG bytes into RGBA (alpha 255 where the file has none).
Outcome<RgbaImage> decode_png(std::span<const std::uint8_t> bytes);

// The banner picture built into the program.
std::span<const std::uint8_t> hero_png();

}  // namespace vortelin
