#include <imgui.h>

#include <algorithm>
#include <optional>
#include <string>

#include "ui/job_progress.hpp"
#include "ui/tabs.hpp"
#include "ui/widgets.hpp"

namespace vortelin::ui {
namespace {

const ButtonStyle kSmallStyle{.text_size = 12.0f, .rounding = 7.0f, .min_size = {0.0f, 24.0f}};

std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (const auto& name : names) {
        if (!text.empty()) text += ", ";
        text += name;
    }
    return text;
}

// What the card's buttons asked for; acted on once the card is drawn.
struct SetsPress {
    bool get_ready = false;
    bool play = false;
    bool cancel = false;
    bool copy = false;
    bool paste = false;
    bool back = false;
    bool tick = false;
    std::optional<std::size_t> choose;
};

}  // namespace

void draw_sets_card(LauncherApp& app, float width) {
    auto& sets = app.sets();
    const auto look = sets.look();
    const auto progress = sets.job_view();
    SetsPress pressed;
    card("sets_card", width, [&](float inner) {
        const float spacing = ImGui::GetStyle().ItemSpacing.x;
        // The main button at the right: Get ready, or Play once the folder is ready for the set.
        const bool offers_play = look.ready_for.has_value();
        const std::string main_text = offers_play ? look.play.text : look.get_ready.text;
        const ButtonStyle main_style{.fill = offers_play ? look.play.fill : look.get_ready.fill,
                                     .text_colour = palette::kWhite,
                                     .rounding = 9.0f,
                                     .min_size = {104.0f, 32.0f},
                                     .enabled = offers_play ? look.play.enabled : look.get_ready.enabled};
        const auto main_extent = button_size(main_text, main_style);
        const ImVec2 top = ImGui::GetCursorScreenPos();
        const float text_width = std::max(inner - main_extent.x - spacing, 40.0f);

        ImGui::BeginGroup();
        if (!look.choices.empty()) {
            for (std::size_t i = 0; i < look.choices.size(); ++i) {
                if (i > 0) ImGui::SameLine();
                ButtonStyle style = kSmallStyle;
                if (i == look.chosen) style.fill = palette::kCardBorder;
                if (button(look.choices[i], "set_choice_" + std::to_string(i), style)) pressed.choose = i;
            }
        }
        fitted_label(look.name, 15.0f, palette::kWhite, text_width);
        if (!look.starts.empty()) fitted_label(look.starts, 12.0f, palette::kMuted, text_width);
        if (!look.note.empty()) wrapped_label(look.note, 12.0f, palette::kMuted, text_width);
        wrapped_label(look.line, 13.0f, look.line_colour, text_width);
        for (const auto& reason : look.cannot_have) wrapped_label(reason, 11.0f, palette::kRed, text_width);
        if (look.ready_for) label(*look.ready_for, 13.0f, palette::kGreen);
        ImGui::EndGroup();
        const float text_height = ImGui::GetItemRectSize().y;

        ImGui::SetCursorScreenPos({top.x + inner - main_extent.x, top.y});
        if (button(main_text, offers_play ? "sets_play" : "get_ready", main_style)) {
            (offers_play ? pressed.play : pressed.get_ready) = true;
        }
        if (offers_play && !look.play.enabled) tooltip_on_hover(app.folder().play_decision().reason);
        ImGui::SetCursorScreenPos({top.x, top.y + std::max(text_height, main_extent.y)});

        if (!look.not_in_set.empty()) {
            space(4);
            wrapped_label("Not in the set: " + joined(look.not_in_set), 12.0f, palette::kMuted, inner);
            pressed.tick = tick_box("also remove mods not in the set", "remove_extras", look.remove_extras,
                                    look.remove_extras_enabled);
        }
        if (progress) {
            space(6);
            pressed.cancel = draw_job_progress(*progress, "set_job", inner);
            return;
        }
        space(4);
        ButtonStyle copy_style = kSmallStyle;
        copy_style.enabled = look.copy_enabled;
        pressed.copy = button("Copy set code", "copy_set_code", copy_style);
        ImGui::SameLine();
        ButtonStyle paste_style = kSmallStyle;
        paste_style.enabled = look.paste_enabled;
        pressed.paste = button("Paste set code", "paste_set_code", paste_style);
        if (!look.back_text.empty()) {
            ImGui::SameLine();
            pressed.back = button(look.back_text, "forget_pasted_set", kSmallStyle);
        }
    });

    if (pressed.choose) sets.choose_set(*pressed.choose);
    if (pressed.tick) sets.set_remove_extras(!look.remove_extras);
    if (pressed.get_ready) sets.press_get_ready();
    if (pressed.play) sets.press_play();
    if (pressed.cancel) sets.cancel_job();
    // The clipboard goes through the window's backend to the system's (SDL).
    if (pressed.copy) {
        if (const auto code = sets.press_copy_code()) ImGui::SetClipboardText(code->c_str());
    }
    if (pressed.paste) {
        const char* text = ImGui::GetClipboardText();
        sets.paste_code(text ? text : "");
    }
    if (pressed.back) sets.forget_pasted();
}

}  // namespace vortelin::ui
