#pragma once

#include <imgui.h>

namespace vortelin::ui {

// The embedded proportional font in every size the window uses, and the monospace one.
// Loaded once into the current ImGui context's atlas before the first frame.
void load_fonts();

// The proportional font of this size (one of the loaded sizes; the nearest otherwise).
ImFont* font(float size);
ImFont* mono_font();

}  // namespace vortelin::ui
