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
        // The right column: the main button (Get ready, or Play once the folder is ready for the
        // set) over the set code's two buttons.
        const bool offers_play = look.offers_play;
        const std::string main_text = offers_play ? look.play.text : look.get_ready.text;
        ButtonStyle copy_style = kSmallStyle;
        copy_style.enabled = look.copy_enabled;
        ButtonStyle paste_style = kSmallStyle;
        paste_style.enabled = look.paste_enabled;
        const float codes_width = button_size("Copy set code", copy_style).x + spacing +
                                  button_size("Paste set code", paste_style).x;
        const ButtonStyle main_style{.fill = offers_play ? look.play.fill : look.get_ready.fill,
                                     .text_colour = palette::kWhite,
                                     .rounding = 9.0f,
                                     .min_size = {codes_width, 32.0f},
                                     .enabled = offers_play ? look.play.enabled : look.get_ready.enabled};
        const ImVec2 top = ImGui::GetCursorScreenPos();
        const float column = std::max(codes_width, button_size(main_text, main_style).x);
        const float text_width = std::max(inner - column - 2 * spacing, 40.0f);

        ImGui::BeginGroup();
        if (!look.choices.empty()) {
            for (std::size_t i = 0; i < look.choices.size(); ++i) {
                if (i > 0) ImGui::SameLine();
                ButtonStyle style = kSmallStyle;
                if (i == look.chosen) style.fill = palette::kCardBorder;
                if (button(look.choices[i], "set_choice_" + std::to_string(i), style)) pressed.choose = i;
            }
        }
        // The name, and on the same line when it starts and the note.
        const float name_width = std::min(label_size(look.name, 15.0f).x, text_width);
        fitted_label(look.name, 15.0f, palette::kWhite, name_width);
        std::string about = look.starts;
        if (!look.note.empty()) about += (about.empty() ? "" : "  \u00B7  ") + look.note;
        if (!about.empty() && text_width - name_width - spacing > 40.0f) {
            ImGui::SameLine();
            ImGui::SetCursorPosY(ImGui::GetCursorPosY() + 2.0f);
            fitted_label(about, 12.0f, palette::kMuted, text_width - name_width - spacing);
        }
        wrapped_label(look.line, 13.0f, look.line_colour, text_width);
        for (const auto& reason : look.cannot_have) wrapped_label(reason, 11.0f, palette::kRed, text_width);
        if (look.ready_for) label(*look.ready_for, 13.0f, palette::kGreen);
        if (!look.not_in_set.empty()) {
            const std::string extras = "Not in the set: " + joined(look.not_in_set);
            const std::string tick_text = "also remove mods not in the set";
            const float tick_width = label_size(tick_text, 12.0f).x + 30.0f;
            const float extras_width = std::max(40.0f, text_width - tick_width - spacing);
            fitted_label(extras, 12.0f, palette::kMuted, extras_width);
            ImGui::SameLine();
            pressed.tick =
                tick_box(tick_text, "remove_extras", look.remove_extras, look.remove_extras_enabled);
        }
        ImGui::EndGroup();
        const float text_height = ImGui::GetItemRectSize().y;

        const float column_x = top.x + inner - column;
        ImGui::SetCursorScreenPos({column_x, top.y});
        ImGui::BeginGroup();
        if (button(main_text, offers_play ? "sets_play" : "get_ready", main_style)) {
            (offers_play ? pressed.play : pressed.get_ready) = true;
        }
        if (offers_play && !look.play.enabled) tooltip_on_hover(app.play().play_decision().reason);
        pressed.copy = button("Copy set code", "copy_set_code", copy_style);
        ImGui::SameLine();
        pressed.paste = button("Paste set code", "paste_set_code", paste_style);
        if (!look.back_text.empty()) pressed.back = button(look.back_text, "forget_pasted_set", kSmallStyle);
        ImGui::EndGroup();
        const float column_height = ImGui::GetItemRectSize().y;
        ImGui::SetCursorScreenPos({top.x, top.y + std::max(text_height, column_height)});
        ImGui::Dummy({inner, 0.0f});
        if (progress) {
            space(4);
            pressed.cancel = draw_job_progress(*progress, "set_job", inner);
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
