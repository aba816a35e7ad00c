#pragma once

#include <imgui.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/palette.hpp"

namespace vortelin::ui {

// What the last frame drew: every button and label with its rectangle. The drawing code fills it
// as it goes; tests use it to click by label and to check what the player would see.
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
