#include <algorithm>

#include "ui/theme.hpp"
#include "ui/colour.hpp"
#include "ui/tabs.hpp"
#include "ui/widgets.hpp"

namespace vortelin::ui {
namespace {

constexpr float kBrowseWidth = 84.0f;
constexpr float kFieldHeight = 32.0f;

void draw_state_line(const StateLook& state) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::Dummy({8, 8});
    const float line_height = label_size(state.text, 13.0f).y;
    // The dot sits in an 8 x 8 area centred on the text's line.
    ImGui::GetWindowDrawList()->AddCircleFilled({at.x + 4, at.y + 4}, 4.0f, u32(state.colour), 12);
    ImGui::SameLine(0, 2);
    ImGui::SetCursorScreenPos({ImGui::GetCursorScreenPos().x, at.y + 4 - line_height * 0.5f});
    label(state.text, 13.0f, state.colour);
}

}  // namespace

void draw_folder_row(LauncherApp& app, FolderVariant variant, float width) {
    const bool mods = variant == FolderVariant::Mods;
    label(mods ? "Install mods to" : "Among Us folder", 10.5f, palette::kMuted);
    space(6.0f);

    const float field_width = std::max(width - kBrowseWidth - theme::kItemSpacing, 120.0f);
    const bool edited = text_field(mods ? "mods_folder" : "region_folder", app.game_folder, field_width, kFieldHeight);
    ImGui::SameLine();
    const bool browse = button("Browse", mods ? "mods_browse" : "region_browse",
                               {.min_size = {kBrowseWidth, kFieldHeight}});

    // Typing in the Region tab only changes the text; the Mods tab saves and checks on every edit.
    if (mods && edited) app.edit_mods_folder();
    if (browse) {
        if (mods) {
            app.browse_mods_folder(edited);
        } else {
            app.browse_region_folder();
        }
    }

    space(mods ? 8.0f : 12.0f);
    draw_state_line(app.folder_state_line(mods));
}

}  // namespace vortelin::ui
