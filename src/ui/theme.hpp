#pragma once

namespace vortelin {

// Rebuilds the style from ImGui's dark defaults with the launcher's colours and sizes.
// Runs every frame, so nothing can drift.
void apply_theme();

namespace theme {
inline constexpr float kBodySize = 13.5f;
inline constexpr float kButtonPaddingX = 14.0f;
inline constexpr float kButtonPaddingY = 7.0f;
inline constexpr float kItemSpacing = 8.0f;
inline constexpr float kMinWidgetHeight = 32.0f;
inline constexpr float kWidgetRounding = 8.0f;
inline constexpr float kTitleBarHeight = 34.0f;
}  // namespace theme

}  // namespace vortelin
