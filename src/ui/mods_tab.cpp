#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "ui/job_progress.hpp"
#include "ui/tabs.hpp"
#include "ui/widgets.hpp"

namespace vortelin::ui {
namespace {

constexpr float kStatusSize = 12.0f;

std::string versions_line(const CatalogMod& mod) {
    std::string line = "v" + mod.version + "  \u00B7  Among Us ";
    for (std::size_t i = 0; i < mod.game_versions.size(); ++i) {
        if (i > 0) line += ", ";
        line += mod.game_versions[i];
    }
    return line;
}

// One card: name, summary and versions on the left, the action button on the right.
bool draw_mod_card(const LauncherApp& app, const CatalogMod& mod, const std::set<std::string>& installed,
                   std::size_t index, float width, bool& cancel) {
    const auto row = app.mod_row(mod, installed);
    const ButtonStyle style{.fill = row.fill,
                            .text_colour = palette::kWhite,
                            .rounding = 9.0f,
                            .min_size = {96.0f, 32.0f},
                            .enabled = row.enabled};
    bool pressed = false;
    card("mod_card_" + std::to_string(index), width, [&](float inner) {
        const auto button_extent = button_size(row.label, style);
        const ImVec2 top = ImGui::GetCursorScreenPos();
        const float text_right = inner - button_extent.x - ImGui::GetStyle().ItemSpacing.x;

        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + std::max(text_right, 40.0f));
        ImGui::BeginGroup();
        label(mod.name, 15.0f, palette::kWhite);
        label(mod.summary, 12.0f, palette::kMuted);
        label(versions_line(mod), 11.0f, palette::kMuted);
        ImGui::EndGroup();
        ImGui::PopTextWrapPos();
        const float text_height = ImGui::GetItemRectSize().y;

        ImGui::SetCursorScreenPos(
            {top.x + inner - button_extent.x, top.y + std::max(0.0f, (text_height - button_extent.y) * 0.5f)});
        pressed = button(row.label, "mod_button_" + std::to_string(index), style);
        // The row being worked on shows how far its job is.
        if (row.working) {
            if (const auto progress = app.mod_job_view()) {
                ImGui::SetCursorScreenPos({top.x, top.y + std::max(text_height, button_extent.y)});
                space(10);
                if (draw_job_progress(*progress, "mod_job", inner)) cancel = true;
            }
        }
    });
    return pressed;
}

void draw_mod_list(LauncherApp& app, float width) {
    // Both lists are copied for the frame: a click may change the app while we draw.
    const auto mods = *app.catalog_mods;
    const auto installed = app.installed_mod_ids();

    const float status_height =
        app.status ? 4.0f + ImGui::GetStyle().ItemSpacing.y + label_size(app.status->text, kStatusSize).y : 0.0f;
    const float list_height = std::max(60.0f, ImGui::GetContentRegionAvail().y - status_height);

    std::optional<std::size_t> pressed;
    bool cancel = false;
    ImGui::BeginChild("mod_list", {width, list_height}, false);
    const float card_width = ImGui::GetContentRegionAvail().x;
    for (std::size_t i = 0; i < mods.size(); ++i) {
        if (draw_mod_card(app, mods[i], installed, i, card_width, cancel)) pressed = i;
        space(8);
    }
    ImGui::EndChild();

    if (app.status) {
        space(4);
        draw_status(app);
    }
    if (pressed) app.press_mod_button(mods[*pressed], installed);
    if (cancel) app.cancel_mod_job();
}

}  // namespace

void draw_mods_tab(LauncherApp& app) {
    const float width = ImGui::GetContentRegionAvail().x;
    card("mods_folder_card", width, [&](float inner) { draw_folder_row(app, FolderVariant::Mods, inner); });
    space(10);

    const auto area = app.catalog_area();
    if (area == CatalogArea::List) {
        draw_mod_list(app, width);
        return;
    }
    // Loading, not available, or empty: one grey line in a card, and no status line in this tab.
    const auto text = app.catalog_area_text();
    card("catalog_card", width, [&](float) { label(text, 13.5f, palette::kMuted); });
}

}  // namespace vortelin::ui
