#pragma once

// What the last frame drew: every button and label with its rectangle, for the UI tests, which
// click by label and check what the player would see. Only the tests' build of the drawing code
// keeps it (VORTELIN_DRAW_LOG=1); in the players' program the two macros below compile to nothing
// and no part of the log exists.
#ifndef VORTELIN_DRAW_LOG
#error "VORTELIN_DRAW_LOG must be 0 or 1 where the draw log is included (see src/CMakeLists.txt)"
#endif

#if VORTELIN_DRAW_LOG

#include <imgui.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/palette.hpp"

namespace vortelin::ui {

struct DrawnItem {
    std::string id;     // the ImGui id text, unique per frame for buttons
    std::string label;  // the visible text
    ImVec2 min;
    ImVec2 max;
    bool enabled = true;
    bool clickable = false;
    Rgb colour;  // text colour for labels, fill for buttons
    float text_size = 0;
};

class DrawLog {
  public:
    static DrawLog& current();

    void clear() { items_.clear(); }
    void add(DrawnItem item) { items_.push_back(std::move(item)); }
    const std::vector<DrawnItem>& items() const { return items_; }

    // The first item whose label (or id) is the given text.
    std::optional<DrawnItem> find(std::string_view text) const;
    bool shows(std::string_view label) const { return find(label).has_value(); }

  private:
    std::vector<DrawnItem> items_;
};

}  // namespace vortelin::ui

// The arguments of a DrawnItem, in its order.
#define VORTELIN_LOG_DRAWN(...) ::vortelin::ui::DrawLog::current().add(::vortelin::ui::DrawnItem{__VA_ARGS__})
#define VORTELIN_CLEAR_DRAW_LOG() ::vortelin::ui::DrawLog::current().clear()

#else

#define VORTELIN_LOG_DRAWN(...) static_cast<void>(0)
#define VORTELIN_CLEAR_DRAW_LOG() static_cast<void>(0)

#endif
