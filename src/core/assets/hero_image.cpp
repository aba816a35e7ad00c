#include "assets/hero_image.hpp"

#include <spng.h>

#include <memory>

extern const unsigned char vortelin_hero_png[];
extern const std::size_t vortelin_hero_png_size;

namespace vortelin {
namespace {

struct ContextDeleter {
    void operator()(spng_ctx* context) const { spng_ctx_free(context); }
};

Failure decode_failure(int code) {
    return Failure(std::string(spng_strerror(code)));
}

}  // namespace

Outcome<RgbaImage> decode_png(std::span<const std::uint8_t> bytes) {
    std::unique_ptr<spng_ctx, ContextDeleter> context(spng_ctx_new(0));
    if (!context) return Failure("out of memory");
    // Ancillary chunks (text, time, ...) carry nothing the banner needs.
    spng_set_crc_action(context.get(), SPNG_CRC_USE, SPNG_CRC_USE);
    if (int error = spng_set_png_buffer(context.get(), bytes.data(), bytes.size()))
        return decode_failure(error);
    spng_ihdr header{};
    if (int error = spng_get_ihdr(context.get(), &header)) return decode_failure(error);
    std::size_t size = 0;
    if (int error = spng_decoded_image_size(context.get(), SPNG_FMT_RGBA8, &size))
        return decode_failure(error);
    RgbaImage image{header.width, header.height, std::vector<std::uint8_t>(size)};
    if (int error =
            spng_decode_image(context.get(), image.pixels.data(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS)) {
        return decode_failure(error);
    }
    return image;
}

std::span<const std::uint8_t> hero_png() {
    return {vortelin_hero_png, vortelin_hero_png_size};
}

}  // namespace vortelin
