#pragma once

#include <cstdint>

namespace vortelin {

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

// Colours shared by the whole window.
namespace palette {
inline constexpr Rgb kPanel{11, 18, 32};
inline constexpr Rgb kCardFill{18, 28, 46};
inline constexpr Rgb kCardBorder{34, 50, 71};
inline constexpr Rgb kMuted{147, 164, 188};
inline constexpr Rgb kGreen{52, 211, 153};
inline constexpr Rgb kBlue{56, 189, 248};
inline constexpr Rgb kRed{248, 113, 113};
inline constexpr Rgb kText{232, 237, 245};
inline constexpr Rgb kFieldText{203, 213, 225};
inline constexpr Rgb kWhite{255, 255, 255};
// A state the player chose that changes how the game starts (the mods switched off): no fault.
inline constexpr Rgb kAmber{251, 191, 36};
}  // namespace palette

}  // namespace vortelin
