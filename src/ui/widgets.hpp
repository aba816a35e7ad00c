#pragma once

#include <imgui.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/click_guard.hpp"
#include "app/palette.hpp"

namespace vortelin::ui {

struct ButtonStyle {
    std::optional<Rgb> fill;  // none: the theme's neutral button
    Rgb text_colour = palette::kText;
    float text_size = 13.5f;
    float rounding = 8.0f;
    ImVec2 min_size{0.0f, 32.0f};
    bool enabled = true;
};

ImVec2 button_size(std::string_view label, const ButtonStyle& style);
// Draws a button at the cursor; true on the frame it is clicked (never while disabled), as the
// click guard lets it: a click is taken only by the button and text it was pressed on, and not as
// the second of a double click whose first changed what is there.
// id keeps equal labels apart (e.g. one "Install" per mod row).
bool button(std::string_view label, std::string_view id, const ButtonStyle& style);

// A tick box with its text at the right, at the cursor; true on the frame it is clicked (the caller
// flips what it shows), through the click guard like a button. The draw log knows it by id, with the
// text as its label and "ticked" or not in its colour: green ticked, muted not.
bool tick_box(std::string_view text, std::string_view id, bool ticked, bool enabled = true);

// The buttons' guard (one for the process, as there is one pointer).
ClickGuard& click_guard();

void label(std::string_view text, float size, Rgb colour);
ImVec2 label_size(std::string_view text, float size);

// Where a text that is too wide loses its letters: at the end, or at the front (for paths, whose
// end says the most).
enum class Cut { End, Front };
// The text as it fits into width at this size: whole, or cut with an ellipsis.
std::string fitted_text(std::string_view text, float size, float width, Cut cut = Cut::End);
// A one-line label that never runs past width: a text too long ends in an ellipsis, and hovering it
// shows the whole text. The draw log knows it by the whole text.
void fitted_label(std::string_view text, float size, Rgb colour, float width, Cut cut = Cut::End);
// A label broken into lines at spaces to stay within width. The draw log knows it by the whole text.
void wrapped_label(std::string_view text, float size, Rgb colour, float width);
float wrapped_label_height(std::string_view text, float size, float width);

// The whole text in a tooltip while the last item is hovered, wrapped when long.
void tooltip_on_hover(std::string_view text);

// A single-line text field; true when the text changed this frame. hint is shown greyed while the
// field is empty.
bool text_field(std::string_view id, std::string& value, float width, float height,
                std::string_view hint = {});

// Moves the cursor down by exactly this much (the item spacing after the last item stays).
void space(float points);

// The launcher's card: fill, 1 pt border, corner radius 12, inner margin 16. body gets the inner width.
// The draw log knows it as "card:" + id.
void card(std::string_view id, float width, const std::function<void(float inner_width)>& body);
inline constexpr float kCardMargin = 16.0f;
// The height of a card whose body is this high.
inline float card_height(float body_height) {
    return body_height + 2 * kCardMargin;
}
// The height of a one-line label of this size.
inline float line_height(float size) {
    return size;
}

}  // namespace vortelin::ui
