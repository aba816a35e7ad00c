#include "ui/widgets.hpp"

#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>

#include "ui/colour.hpp"
#include "ui/draw_log.hpp"
#include "ui/fonts.hpp"
#include "ui/keyboard_focus.hpp"
#include "ui/theme.hpp"

namespace vortelin::ui {
namespace {

constexpr float kCardRounding = 12.0f;
constexpr float kDisabledAlpha = 0.45f;

ImVec2 text_size(std::string_view text, float size) {
    want_glyphs(text);
    return font(size)->CalcTextSizeA(size, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
}

Rgb lighter(Rgb colour) {
    const auto up = [](std::uint8_t c) { return static_cast<std::uint8_t>(std::min(255, c + 18)); };
    return {up(colour.r), up(colour.g), up(colour.b)};
}

}  // namespace

ClickGuard& click_guard() {
    static ClickGuard guard;
    return guard;
}

ImVec2 button_size(std::string_view text, const ButtonStyle& style) {
    const auto size = text_size(text, style.text_size);
    return {std::max(style.min_size.x, size.x + 2 * theme::kButtonPaddingX),
            std::max(style.min_size.y, size.y + 2 * theme::kButtonPaddingY)};
}

bool button(std::string_view text, std::string_view id, const ButtonStyle& style) {
    const auto size = button_size(text, style);
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const ImVec2 max{min.x + size.x, min.y + size.y};

    ImGui::PushID(id.data(), id.data() + id.size());
    if (!style.enabled) ImGui::BeginDisabled();
    bool clicked = ImGui::InvisibleButton("##button", size);
    // The press and the click go through the guard, with the text the button shows now.
    const ImVec2 pointer = ImGui::GetIO().MousePos;
    const ClickGuard::Point pointed{pointer.x, pointer.y};
    if (ImGui::IsItemActivated() && !click_guard().press(id, text, ImGui::GetTime(), pointed))
        ImGui::ClearActiveID();
    if (clicked) clicked = click_guard().click(id, text, ImGui::GetTime(), pointed);
    const bool hovered = ImGui::IsItemHovered();
    const bool held = ImGui::IsItemActive();
    if (!style.enabled) ImGui::EndDisabled();
    ImGui::PopID();

    const float alpha = style.enabled ? 1.0f : kDisabledAlpha;
    auto* draw = ImGui::GetWindowDrawList();
    if (style.fill) {
        draw->AddRectFilled(min, max, u32(hovered ? lighter(*style.fill) : *style.fill, alpha),
                            style.rounding);
    } else {
        const Rgb fill = hovered || held ? Rgb{26, 40, 62} : Rgb{14, 22, 38};
        const Rgb border = hovered ? Rgb{52, 74, 104} : Rgb{34, 50, 71};
        draw->AddRectFilled(min, max, u32(fill, alpha), style.rounding);
        if (!held)
            draw->AddRect({min.x + 0.5f, min.y + 0.5f}, {max.x - 0.5f, max.y - 0.5f}, u32(border, alpha),
                          style.rounding, 0, 1.0f);
    }
    const auto label_extent = text_size(text, style.text_size);
    const ImVec2 at{min.x + (size.x - label_extent.x) * 0.5f, min.y + (size.y - label_extent.y) * 0.5f};
    draw->AddText(font(style.text_size), style.text_size, at, u32(style.text_colour, alpha), text.data(),
                  text.data() + text.size());
    const bool keyed = KeyboardFocus::current().stop(style.enabled, style.rounding);

    VORTELIN_LOG_DRAWN(std::string(id), std::string(text), min, max, style.enabled, true,
                       style.fill.value_or(Rgb{14, 22, 38}), style.text_size);
    return (clicked || keyed) && style.enabled;
}

bool tick_box(std::string_view text, std::string_view id, bool ticked, bool enabled) {
    constexpr float kBox = 14.0f;
    constexpr float kTextSize = 12.0f;
    constexpr float kGap = 8.0f;
    const auto extent = text_size(text, kTextSize);
    const ImVec2 size{kBox + kGap + extent.x, std::max(kBox, extent.y) + 4.0f};
    const ImVec2 min = ImGui::GetCursorScreenPos();

    ImGui::PushID(id.data(), id.data() + id.size());
    if (!enabled) ImGui::BeginDisabled();
    bool clicked = ImGui::InvisibleButton("##tick", size);
    // The guard knows the box by what a click would do: a double click ticks it once.
    const std::string meaning = (ticked ? "untick " : "tick ") + std::string(text);
    const ImVec2 pointer = ImGui::GetIO().MousePos;
    const ClickGuard::Point pointed{pointer.x, pointer.y};
    if (ImGui::IsItemActivated() && !click_guard().press(id, meaning, ImGui::GetTime(), pointed))
        ImGui::ClearActiveID();
    if (clicked) clicked = click_guard().click(id, meaning, ImGui::GetTime(), pointed);
    const bool hovered = ImGui::IsItemHovered();
    if (!enabled) ImGui::EndDisabled();
    ImGui::PopID();

    const float alpha = enabled ? 1.0f : kDisabledAlpha;
    auto* draw = ImGui::GetWindowDrawList();
    const ImVec2 box_min{min.x, min.y + (size.y - kBox) * 0.5f};
    const ImVec2 box_max{box_min.x + kBox, box_min.y + kBox};
    const Rgb fill = ticked ? palette::kGreen : (hovered ? Rgb{26, 40, 62} : Rgb{14, 22, 38});
    draw->AddRectFilled(box_min, box_max, u32(fill, alpha), 3.0f);
    draw->AddRect(box_min, box_max, u32(ticked ? palette::kGreen : Rgb{52, 74, 104}, alpha), 3.0f, 0, 1.0f);
    if (ticked) {
        const ImVec2 tick[] = {{box_min.x + 3.0f, box_min.y + 7.5f},
                               {box_min.x + 6.0f, box_min.y + 10.5f},
                               {box_min.x + 11.0f, box_min.y + 4.0f}};
        draw->AddPolyline(tick, 3, u32(palette::kPanel, alpha), 0, 2.0f);
    }
    draw->AddText(font(kTextSize), kTextSize, {box_max.x + kGap, min.y + (size.y - extent.y) * 0.5f},
                  u32(palette::kText, alpha), text.data(), text.data() + text.size());
    const bool keyed = KeyboardFocus::current().stop(enabled, 3.0f);
    VORTELIN_LOG_DRAWN(std::string(id), std::string(text), min, {min.x + size.x, min.y + size.y}, enabled,
                       true, ticked ? palette::kGreen : palette::kMuted, kTextSize);
    return (clicked || keyed) && enabled;
}

ImVec2 label_size(std::string_view text, float size) {
    return text_size(text, size);
}

void label(std::string_view text, float size, Rgb colour) {
    want_glyphs(text);
    ImGui::PushFont(font(size));
    ImGui::PushStyleColor(ImGuiCol_Text, vec4(colour));
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopStyleColor();
    ImGui::PopFont();
    VORTELIN_LOG_DRAWN(std::string(text), std::string(text), ImGui::GetItemRectMin(), ImGui::GetItemRectMax(),
                       true, false, colour, size);
}

std::string fitted_text(std::string_view text, float size, float width, Cut cut) {
    if (text_size(text, size).x <= width) return std::string(text);
    constexpr std::string_view kEllipsis = "\u2026";
    const float room = std::max(0.0f, width - text_size(kEllipsis, size).x);
    if (cut == Cut::End) {
        // ImGui stops measuring where the width runs out, at a whole character.
        const char* stop = nullptr;
        font(size)->CalcTextSizeA(size, room, 0.0f, text.data(), text.data() + text.size(), &stop);
        return std::string(text.substr(0, static_cast<std::size_t>(stop - text.data()))) +
               std::string(kEllipsis);
    }
    // The shortest tail that fits, found by halving; cut only before a UTF-8 lead byte.
    const auto lead = [&](std::size_t at) { return (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80; };
    std::size_t fits = text.size();  // the tail from here fits
    std::size_t low = 0;             // the tail from here does not
    while (fits - low > 1) {
        const std::size_t middle = low + (fits - low) / 2;
        if (text_size(text.substr(middle), size).x <= room) {
            fits = middle;
        } else {
            low = middle;
        }
    }
    while (fits < text.size() && !lead(fits)) ++fits;
    return std::string(kEllipsis) + std::string(text.substr(fits));
}

void tooltip_on_hover(std::string_view text) {
    // Disabled buttons say why they are disabled this way too.
    if (!ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) return;
    want_glyphs(text);
    // Wrapped at spaces: never inside a word, so an address or a path stays on one line (as far as
    // the window is wide).
    float widest_word = 0.0f;
    for (std::size_t start = 0; start < text.size();) {
        const auto end = std::min(text.find(' ', start), text.size());
        widest_word = std::max(widest_word, ImGui::CalcTextSize(text.data() + start, text.data() + end).x);
        start = end + 1;
    }
    const float widest = ImGui::GetIO().DisplaySize.x - 4 * ImGui::GetStyle().WindowPadding.x;
    ImGui::BeginTooltip();
    ImGui::PushTextWrapPos(std::clamp(widest_word + 1.0f, 420.0f, std::max(420.0f, widest)));
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
}

void fitted_label(std::string_view text, float size, Rgb colour, float width, Cut cut) {
    const auto shown = fitted_text(text, size, width, cut);
    ImGui::PushFont(font(size));
    ImGui::PushStyleColor(ImGuiCol_Text, vec4(colour));
    ImGui::TextUnformatted(shown.data(), shown.data() + shown.size());
    ImGui::PopStyleColor();
    ImGui::PopFont();
    VORTELIN_LOG_DRAWN(std::string(text), shown, ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), true,
                       false, colour, size);
    if (shown.size() != text.size()) tooltip_on_hover(text);
}

void wrapped_label(std::string_view text, float size, Rgb colour, float width) {
    want_glyphs(text);
    ImGui::PushFont(font(size));
    ImGui::PushStyleColor(ImGuiCol_Text, vec4(colour));
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
    ImGui::PopFont();
    VORTELIN_LOG_DRAWN(std::string(text), std::string(text), ImGui::GetItemRectMin(), ImGui::GetItemRectMax(),
                       true, false, colour, size);
}

float wrapped_label_height(std::string_view text, float size, float width) {
    return font(size)->CalcTextSizeA(size, FLT_MAX, width, text.data(), text.data() + text.size()).y;
}

bool text_field(std::string_view id, std::string& value, float width, float height, std::string_view hint) {
    constexpr float kFontSize = 13.5f;
    ImGui::PushFont(font(kFontSize));
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, {10.0f, std::max(0.0f, (height - kFontSize) * 0.5f)});
    ImGui::PushStyleColor(ImGuiCol_Text, vec4(palette::kFieldText));
    ImGui::SetNextItemWidth(width);
    const std::string imgui_id = "##" + std::string(id);
    auto& focus = KeyboardFocus::current();
    // Tab into the field: it takes the keyboard; Tab out of it: it lets go.
    if (focus.arriving(ImGui::GetID(imgui_id.c_str()))) ImGui::SetKeyboardFocusHere();
    const std::string hint_text(hint);
    const bool changed = hint.empty() ? ImGui::InputText(imgui_id.c_str(), &value)
                                      : ImGui::InputTextWithHint(imgui_id.c_str(), hint_text.c_str(), &value);
    want_glyphs(value);
    if (ImGui::IsItemActive() && focus.elsewhere(ImGui::GetItemID())) ImGui::ClearActiveID();
    focus.stop(true, theme::kWidgetRounding);
    ImGui::PopStyleColor();
    ImGui::PopStyleVar();
    ImGui::PopFont();
    VORTELIN_LOG_DRAWN(std::string(id), value, ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), true, true,
                       palette::kFieldText, kFontSize);
    return changed;
}

void space(float points) {
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + points);
}

void card(std::string_view id, float width, const std::function<void(float inner_width)>& body) {
    auto* draw = ImGui::GetWindowDrawList();
    const ImVec2 origin = ImGui::GetCursorScreenPos();

    // Draw the content first on the upper channel, then the box under it once its height is known.
    draw->ChannelsSplit(2);
    draw->ChannelsSetCurrent(1);
    ImGui::PushID(id.data(), id.data() + id.size());
    ImGui::SetCursorScreenPos({origin.x + kCardMargin, origin.y + kCardMargin});
    ImGui::BeginGroup();
    body(width - 2 * kCardMargin);
    ImGui::EndGroup();
    ImGui::PopID();
    const ImVec2 end{origin.x + width, ImGui::GetItemRectMax().y + kCardMargin};

    draw->ChannelsSetCurrent(0);
    draw->AddRectFilled(origin, end, u32(palette::kCardFill), kCardRounding);
    draw->AddRect({origin.x + 0.5f, origin.y + 0.5f}, {end.x - 0.5f, end.y - 0.5f}, u32(palette::kCardBorder),
                  kCardRounding, 0, 1.0f);
    draw->ChannelsMerge();

    ImGui::SetCursorScreenPos(origin);
    ImGui::Dummy({width, end.y - origin.y});
    VORTELIN_LOG_DRAWN("card:" + std::string(id), {}, origin, end, true, false, palette::kCardFill, 0.0f);
}

}  // namespace vortelin::ui
