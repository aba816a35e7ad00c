#pragma once

#include <imgui.h>

#include <memory>
#include <string_view>

namespace vortelin::ui {

// Which glyphs an atlas holds. The first frame draws only the launcher's own texts, so its atlas
// needs ASCII and a few marks and is built in a few milliseconds; everything else (names from the
// server, folder paths in other scripts) comes with the full atlas, built once the first frame
// is on screen. Both are rasterised alike, so the launcher's own texts look the same in either.
enum class Glyphs { FirstFrame, All };

// An atlas with the embedded proportional font in every size the window draws, and the monospace
// one, rasterised at this many pixels per point: on a scaled display the glyphs are drawn at their
// size on screen, not stretched. ImGui's allocator counts allocations in the current context, so
// another thread may build an atlas only while no context exists.
std::unique_ptr<ImFontAtlas> build_font_atlas(Glyphs glyphs, float pixels_per_point = 1.0f);

// Makes atlas the current context's fonts, measured in points whatever their pixels; the caller
// keeps it alive while it is in use. Between frames only: the renderer's font texture must be made
// anew from it.
void use_font_atlas(ImFontAtlas& atlas);

// The full atlas, built into the current context's own atlas at once (for tools and tests).
void load_fonts();

// Notes the characters of a text the window draws that the embedded fonts lack and the system's
// CJK font has (Chinese, Japanese, Korean: names and folders): the next full atlas merges that
// font in for exactly those characters. Cheap for texts without them.
void want_glyphs(std::string_view text);
// Characters were noted since the last full atlas: one built now would draw them.
bool more_glyphs_wanted();

// The proportional font of this size (one of the loaded sizes; the nearest otherwise).
ImFont* font(float size);
ImFont* mono_font();

}  // namespace vortelin::ui
