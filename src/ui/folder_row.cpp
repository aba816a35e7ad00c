#include <algorithm>
#include <optional>
#include <string>

#include "ui/colour.hpp"
#include "ui/safety_net_ui.hpp"
#include "ui/tabs.hpp"
#include "ui/theme.hpp"
#include "ui/widgets.hpp"

namespace vortelin::ui {
namespace {

constexpr float kBrowseWidth = 84.0f;
constexpr float kFieldHeight = 32.0f;
constexpr float kCaptionSize = 10.5f;
constexpr float kStateSize = 13.0f;
// The state text's line: the dot sits on its middle.
constexpr float kStateLineHeight = 10.5f;
const ButtonStyle kFoundStyle{
    .text_colour = palette::kText, .text_size = 12.0f, .rounding = 8.0f, .min_size = {0.0f, 24.0f}};

// The state line holds buttons beside it (copies of the game found, or the launch option to copy).
float state_row_height(bool with_buttons) {
    return with_buttons ? kFoundStyle.min_size.y : kStateLineHeight;
}

// Only the Region tab offers the launch option: it is about playing, not about mods of a folder.
std::optional<LaunchOptionHint> launch_option_hint(const LauncherApp& app, FolderVariant variant) {
    return variant == FolderVariant::Region ? app.play().launch_option_hint() : std::nullopt;
}

const char* source_name(GameSource source) {
    return source == GameSource::Steam ? "Steam" : "Epic Games";
}

// The dot and the state text, centred on a row of this height; returns the text's right end.
float draw_state_line(const StateLook& state, float row_height) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float middle = at.y + (row_height > kStateLineHeight ? row_height * 0.5f : 4.0f);
    ImGui::GetWindowDrawList()->AddCircleFilled({at.x + 4, middle}, 4.0f, u32(state.colour), 12);
    ImGui::SetCursorScreenPos({at.x + 10, middle - label_size(state.text, kStateSize).y * 0.5f});
    label(state.text, kStateSize, state.colour);
    return ImGui::GetItemRectMax().x;
}

// One button per copy found, side by side up to the card's right edge: the source and the folder
// (cut at the front when long, whole on hover). Returns the copy clicked.
std::optional<FoundGame> draw_found_games(const std::vector<FoundGame>& found, ImVec2 at, float right,
                                          std::string_view id) {
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    const float caption_width = label_size("Found:", 12.0f).x;
    ImGui::SetCursorScreenPos({at.x, at.y + (kFoundStyle.min_size.y - line_height(12.0f)) * 0.5f});
    label("Found:", 12.0f, palette::kMuted);
    float x = at.x + caption_width + spacing;
    const float each =
        (right - x - spacing * static_cast<float>(found.size() - 1)) / static_cast<float>(found.size());
    std::optional<FoundGame> chosen;
    for (std::size_t i = 0; i < found.size(); ++i) {
        const std::string source = std::string(source_name(found[i].source)) + ": ";
        const float room = each - 2 * theme::kButtonPaddingX - label_size(source, kFoundStyle.text_size).x;
        const auto text = source + fitted_text(found[i].folder, kFoundStyle.text_size, room, Cut::Front);
        auto style = kFoundStyle;
        style.min_size.x = std::min(each, button_size(text, style).x);
        ImGui::SetCursorScreenPos({x, at.y});
        if (button(text, std::string(id) + "_" + std::to_string(i), style)) chosen = found[i];
        tooltip_on_hover("Use this folder: " + found[i].folder);
        x += style.min_size.x + spacing;
    }
    return chosen;
}

// Beside the state of a Steam copy on Linux: the launch option its mod loader needs under Proton,
// whole on hover when cut, and "Copy". True when Copy was clicked.
bool draw_launch_option(const LaunchOptionHint& hint, ImVec2 at, float right) {
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    const float text_y = at.y + (kFoundStyle.min_size.y - line_height(12.0f)) * 0.5f;
    ImGui::SetCursorScreenPos({at.x, text_y});
    label(hint.text, 12.0f, palette::kMuted);
    const float option_x = ImGui::GetItemRectMax().x + spacing;
    const float copy_width = button_size("Copy", kFoundStyle).x;
    ImGui::SetCursorScreenPos({option_x, text_y});
    fitted_label(hint.option, 12.0f, palette::kFieldText, right - copy_width - spacing - option_x);
    ImGui::SetCursorScreenPos({ImGui::GetItemRectMax().x + spacing, at.y});
    return button("Copy", "copy_launch_option", kFoundStyle);
}

}  // namespace

float folder_card_height(const LauncherApp& app, FolderVariant variant) {
    const float spacing = ImGui::GetStyle().ItemSpacing.y;
    const float gap = variant == FolderVariant::Mods ? 8.0f : 12.0f;
    const bool with_buttons = !app.folder_row().offered_games().empty() || launch_option_hint(app, variant);
    return card_height(line_height(kCaptionSize) + spacing + 6.0f + kFieldHeight + spacing + gap +
                       state_row_height(with_buttons));
}

void draw_folder_row(LauncherApp& app, FolderVariant variant, float width) {
    const bool mods = variant == FolderVariant::Mods;
    label(mods ? "Install mods to" : "Among Us folder", kCaptionSize, palette::kMuted);
    space(6.0f);

    const float field_width = std::max(width - kBrowseWidth - theme::kItemSpacing, 120.0f);
    // The field edits a copy; the model takes the text only when it changed.
    auto text = app.folder().text();
    const bool edited = text_field(mods ? "mods_folder" : "region_folder", text, field_width, kFieldHeight);
    if (edited) app.folder().set_folder(std::move(text), FolderEdit::Typed);
    ImGui::SameLine();
    const bool browse =
        button("Browse", mods ? "mods_browse" : "region_browse", {.min_size = {kBrowseWidth, kFieldHeight}});

    // Typing in the Region tab only changes the text; the Mods tab saves and checks on every edit.
    if (mods && edited) app.folder_row().edit_mods_folder();
    if (browse) {
        if (mods) {
            app.folder_row().browse_mods_folder(edited);
        } else {
            app.folder_row().browse_region_folder();
        }
    }

    space(mods ? 8.0f : 12.0f);
    // When the folder does not hold the game, the copies found elsewhere are offered beside the state;
    // when it is a Steam copy on Linux with the region, the launch option its mod loader needs.
    const auto found = app.folder_row().offered_games();
    const auto hint = found.empty() ? launch_option_hint(app, variant) : std::nullopt;
    const float row_height = state_row_height(!found.empty() || hint);
    const ImVec2 row = ImGui::GetCursorScreenPos();
    float state_right = draw_state_line(app.folder().state_line(mods), row_height);
    if (!mods) state_right = draw_mods_off_mark(app, state_right);
    std::optional<FoundGame> chosen;
    bool copy = false;
    if (!found.empty()) {
        chosen = draw_found_games(found, {state_right + 16.0f, row.y}, row.x + width,
                                  mods ? "mods_found" : "region_found");
    } else if (hint) {
        copy = draw_launch_option(*hint, {state_right + 16.0f, row.y}, row.x + width);
    }
    ImGui::SetCursorScreenPos(row);
    ImGui::Dummy({width, row_height});
    if (chosen) app.folder_row().choose_found_game(*chosen);
    if (copy) {
        // The window's backend hands it on to the system's clipboard (SDL_SetClipboardText).
        ImGui::SetClipboardText(hint->option.c_str());
        app.play().launch_option_copied();
    }
}

}  // namespace vortelin::ui
