#pragma once

#include <imgui.h>

#include <cmath>

#include "app/palette.hpp"

namespace vortelin::ui {

inline ImU32 u32(Rgb colour, float alpha = 1.0f) {
    return IM_COL32(colour.r, colour.g, colour.b, static_cast<int>(std::lround(alpha * 255.0f)));
}

inline ImVec4 vec4(Rgb colour, float alpha = 1.0f) {
    return {colour.r / 255.0f, colour.g / 255.0f, colour.b / 255.0f, alpha};
}

}  // namespace vortelin::ui
