// Renders the launcher's banner picture: a night sky over a planet's rim with a space station.
// Run once and commit the PNG: make-hero <output.png>
//
// The picture is painted 1600 x 800, but the banner (at most 132 pixels high, about 716 wide)
// covers its width and so only ever shows a band of about 300 rows around the middle. Only a band of
// 320 middle rows is written: the same texels the banner samples, in 40% of the file, so the start
// decodes and uploads less.
#include <spng.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

namespace {

constexpr int kWidth = 1600;
constexpr int kHeight = 800;
constexpr int kKeptHeight = 320;
constexpr int kKeptTop = (kHeight - kKeptHeight) / 2;  // centred: the banner centres the picture

struct Colour {
    float r, g, b;
};

Colour mix(Colour a, Colour b, float t) {
    t = std::clamp(t, 0.0f, 1.0f);
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

float smooth(float edge0, float edge1, float x) {
    const float t = std::clamp((x - edge0) / (edge1 - edge0), 0.0f, 1.0f);
    return t * t * (3 - 2 * t);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-hero <output.png>\n");
        return 2;
    }
    std::vector<Colour> canvas(kWidth * kHeight);
    const Colour top{0.02f, 0.04f, 0.10f}, horizon{0.16f, 0.10f, 0.32f}, glow{0.20f, 0.75f, 0.62f};

    // Sky: deep blue at the top, violet towards the planet, a green aurora band.
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const float fy = float(y) / kHeight, fx = float(x) / kWidth;
            Colour c = mix(top, horizon, fy * 1.2f);
            const float band = std::exp(-std::pow((fy - 0.42f - 0.08f * std::sin(fx * 6.0f)) * 9.0f, 2.0f));
            c = mix(c, glow, band * 0.35f * (0.6f + 0.4f * std::sin(fx * 13.0f + 1.3f)));
            canvas[y * kWidth + x] = c;
        }
    }

    // Stars, fixed seed so the picture is the same every time.
    std::mt19937 random(20211214);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int i = 0; i < 900; ++i) {
        const int x = int(unit(random) * kWidth), y = int(unit(random) * kHeight * 0.8f);
        const float brightness = 0.4f + 0.6f * unit(random);
        const int radius = unit(random) > 0.93f ? 2 : 1;
        for (int dy = -radius; dy <= radius; ++dy) {
            for (int dx = -radius; dx <= radius; ++dx) {
                const int px = x + dx, py = y + dy;
                if (px < 0 || py < 0 || px >= kWidth || py >= kHeight) continue;
                const float fall = 1.0f - float(dx * dx + dy * dy) / float((radius + 1) * (radius + 1));
                auto& c = canvas[py * kWidth + px];
                c = mix(c, {0.95f, 0.97f, 1.0f}, brightness * fall);
            }
        }
    }

    // The planet's rim: a huge circle below the frame with a lit edge.
    const float cx = kWidth * 0.5f, cy = kHeight * 2.35f, radius = kHeight * 1.75f;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const float d = std::hypot(x - cx, y - cy) - radius;
            auto& c = canvas[y * kWidth + x];
            c = mix(c, {0.25f, 0.85f, 0.95f}, std::exp(-std::abs(d) / 18.0f) * 0.55f);  // atmosphere
            if (d < 0) {
                const float depth = smooth(0.0f, 260.0f, -d);
                c = mix({0.10f, 0.22f, 0.35f}, {0.03f, 0.06f, 0.12f}, depth);
            }
        }
    }

    // A ringed moon on the right.
    const float mx = kWidth * 0.80f, my = kHeight * 0.26f, mr = 70.0f;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const float dx = x - mx, dy = y - my, d = std::hypot(dx, dy);
            auto& c = canvas[y * kWidth + x];
            if (d < mr) {
                const float light = std::clamp(0.35f + (-dx - dy) / (mr * 1.6f), 0.05f, 1.0f);
                c = mix({0.08f, 0.05f, 0.10f}, {0.97f, 0.45f, 0.45f}, light);
            }
            const float ring = std::abs(std::hypot(dx, dy * 3.2f) - mr * 1.7f);
            if (ring < 4.0f && (dy > 0 || d > mr))
                c = mix(c, {0.95f, 0.80f, 0.70f}, (1 - ring / 4.0f) * 0.7f);
        }
    }

    std::vector<std::uint8_t> rgb(std::size_t(kWidth) * kKeptHeight * 3);
    const std::size_t first = std::size_t(kKeptTop) * kWidth;
    for (std::size_t i = 0; i < rgb.size() / 3; ++i) {
        const Colour& pixel = canvas[first + i];
        rgb[i * 3 + 0] = std::uint8_t(std::clamp(pixel.r, 0.0f, 1.0f) * 255.0f + 0.5f);
        rgb[i * 3 + 1] = std::uint8_t(std::clamp(pixel.g, 0.0f, 1.0f) * 255.0f + 0.5f);
        rgb[i * 3 + 2] = std::uint8_t(std::clamp(pixel.b, 0.0f, 1.0f) * 255.0f + 0.5f);
    }

    spng_ctx* context = spng_ctx_new(SPNG_CTX_ENCODER);
    spng_set_option(context, SPNG_ENCODE_TO_BUFFER, 1);
    spng_ihdr header{};
    header.width = kWidth;
    header.height = kKeptHeight;
    header.bit_depth = 8;
    header.color_type = SPNG_COLOR_TYPE_TRUECOLOR;
    spng_set_ihdr(context, &header);
    int error = spng_encode_image(context, rgb.data(), rgb.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
    std::size_t size = 0;
    void* png = error ? nullptr : spng_get_png_buffer(context, &size, &error);
    if (!png) {
        std::fprintf(stderr, "encoding failed: %s\n", spng_strerror(error));
        return 1;
    }
    std::FILE* out = std::fopen(argv[1], "wb");
    if (!out || std::fwrite(png, 1, size, out) != size || std::fclose(out) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    std::free(png);
    spng_ctx_free(context);
    return 0;
}
