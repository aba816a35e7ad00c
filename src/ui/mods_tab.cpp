#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/game_errors_buttons.hpp"
#include "ui/job_progress.hpp"
#include "ui/keyboard_focus.hpp"
#include "ui/row_layout.hpp"
#include "ui/safety_net_ui.hpp"
#include "ui/tabs.hpp"
#include "ui/widgets.hpp"

namespace vortelin::ui {
namespace {

constexpr float kStatusSize = 12.0f;
// A card not drawn yet is taken to be this high until it is.
constexpr float kGuessedCardHeight = 100.0f;
constexpr float kCardGap = 8.0f;
constexpr float kFilterHeight = 30.0f;

std::string versions_line(const CatalogMod& mod, const ModRowLook& row) {
    std::string line =
        row.old_version ? "v" + *row.old_version + " \u2192 v" + mod.version : "v" + mod.version;
    // An installed mod without the catalog: its version as installed, if it was kept.
    if (mod.game_versions.empty()) return mod.version.empty() ? "Installed" : "Installed: " + line;
    line += "  \u00B7  Among Us ";
    for (std::size_t i = 0; i < mod.game_versions.size(); ++i) {
        if (i > 0) line += ", ";
        line += mod.game_versions[i];
    }
    return line;
}

// What a row's buttons asked for; acted on once the list is drawn.
struct RowPress {
    std::size_t index = 0;
    enum class What { Main, Update, OpenCopy, Repair, RollBack } what = What::Main;
};

// One card: name, summary and versions on the left, the buttons on the right (an update or the
// game copy's folder left of the main button).
void draw_mod_card(const LauncherApp& app, const CatalogMod& mod, const InstalledMods& installed,
                   std::size_t index, float width, std::optional<RowPress>& pressed, bool& cancel) {
    const auto row = app.mods().mod_row(mod, installed);
    const ButtonStyle style{.fill = row.fill,
                            .text_colour = palette::kWhite,
                            .rounding = 9.0f,
                            .min_size = {96.0f, 32.0f},
                            .enabled = row.enabled};
    std::optional<std::pair<std::string, ButtonStyle>> second;
    if (row.old_version && !row.working) {
        second = {"Update",
                  {.fill = palette::kBlue,
                   .text_colour = palette::kWhite,
                   .rounding = 9.0f,
                   .min_size = {96.0f, 32.0f},
                   .enabled = row.update_enabled}};
    } else if (row.copy) {
        second = {"Open folder", {.rounding = 9.0f, .min_size = {96.0f, 32.0f}}};
    } else if (!row.offline_reason.empty() && !row.working) {
        second = {"Update", {.rounding = 9.0f, .min_size = {96.0f, 32.0f}, .enabled = false}};
    }
    const auto id = std::to_string(index);
    card("mod_card_" + id, width, [&](float inner) {
        const float spacing = ImGui::GetStyle().ItemSpacing.x;
        const auto button_extent = button_size(row.label, style);
        const float second_width = second ? button_size(second->first, second->second).x + spacing : 0.0f;
        const ImVec2 top = ImGui::GetCursorScreenPos();
        const float text_right = inner - button_extent.x - second_width - spacing;

        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + std::max(text_right, 40.0f));
        ImGui::BeginGroup();
        label(mod.name, 15.0f, palette::kWhite);
        label(mod.summary, 12.0f, palette::kMuted);
        label(versions_line(mod, row), 11.0f, palette::kMuted);
        if (row.copy) {
            // Where "Install + game" put the copy, so nobody downloads it a second time.
            label("Installed with its game in " + row.copy->name, 11.0f, palette::kGreen);
            if (!row.play_reason.empty()) label(row.play_reason, 11.0f, palette::kMuted);
        }
        if (!row.offline_reason.empty()) label(row.offline_reason, 11.0f, palette::kMuted);
        if (row.installed && draw_file_check_line(app, mod, installed, id))
            pressed = RowPress{index, RowPress::What::Repair};
        if (row.roll_back_to && !row.working &&
            button("Roll back to " + *row.roll_back_to, "mod_roll_back_" + id,
                   {.text_size = 12.0f,
                    .rounding = 7.0f,
                    .min_size = {0.0f, 24.0f},
                    .enabled = row.roll_back_enabled}))
            pressed = RowPress{index, RowPress::What::RollBack};
        ImGui::EndGroup();
        ImGui::PopTextWrapPos();
        const float text_height = ImGui::GetItemRectSize().y;

        const float button_y = top.y + std::max(0.0f, (text_height - button_extent.y) * 0.5f);
        if (second) {
            ImGui::SetCursorScreenPos({top.x + inner - button_extent.x - second_width, button_y});
            if (button(second->first, (row.copy ? "mod_open_" : "mod_update_") + id, second->second)) {
                pressed = RowPress{index, row.copy ? RowPress::What::OpenCopy : RowPress::What::Update};
            }
            if (!second->second.enabled && !row.offline_reason.empty()) tooltip_on_hover(row.offline_reason);
        }
        ImGui::SetCursorScreenPos({top.x + inner - button_extent.x, button_y});
        if (button(row.label, "mod_button_" + id, style)) pressed = RowPress{index, RowPress::What::Main};
        if (row.copy && !row.enabled) tooltip_on_hover(row.play_reason);
        // The row being worked on shows how far its job is.
        if (row.working) {
            if (const auto progress = app.mods().job_view()) {
                ImGui::SetCursorScreenPos({top.x, top.y + std::max(text_height, button_extent.y)});
                space(10);
                if (draw_job_progress(*progress, "mod_job", inner)) cancel = true;
            }
        }
    });
}

// The rows' heights as last drawn, for the list the model gives now (the UI's only memory of it).
RowLayout& row_layout(const ModList& list) {
    struct Remembered {
        const ImGuiContext* context = nullptr;
        std::uint64_t generation = 0;
        bool from_catalog = true;
        RowLayout rows;
    };
    static Remembered remembered;
    if (remembered.context != ImGui::GetCurrentContext() || remembered.generation != list.generation ||
        remembered.from_catalog != list.from_catalog || remembered.rows.count() != list.shown.size()) {
        remembered.context = ImGui::GetCurrentContext();
        remembered.generation = list.generation;
        remembered.from_catalog = list.from_catalog;
        remembered.rows.reset(list.shown.size(), kGuessedCardHeight + kCardGap);
    }
    return remembered.rows;
}

void draw_mod_list(LauncherApp& app, float width) {
    // Nothing below changes the catalog or what is installed before the list is drawn: the
    // presses are acted on after it. The snapshot keeps the installed mods alive for the frame.
    const auto installed = app.mods().installed_mods();
    const auto& list = app.mods().mod_list();
    const auto& mods = *list.mods;

    // The cards leave room for the scroll bar whether or not it shows, so they do not jump when it
    // comes; the filter field lines up with them.
    const float card_width = width - ImGui::GetStyle().ScrollbarSize;
    if (app.mods().shows_filter()) {
        std::string filter = app.mods().filter();
        if (text_field("mod_filter", filter, card_width, kFilterHeight, "Filter by name or description"))
            app.mods().set_filter(std::move(filter));
    }

    const auto status = app.mods_status();
    // The whole status, wrapped: a long failure is read here, not only on hover. The line naming
    // the mod behind a game's errors has its buttons at its right.
    const auto offer = status ? app.game_errors_offer() : std::nullopt;
    const float buttons = offer ? game_errors_buttons_width(*offer) + ImGui::GetStyle().ItemSpacing.x : 0.0f;
    const float status_width = std::max(width - buttons, 40.0f);
    const float status_height =
        status ? 4.0f + ImGui::GetStyle().ItemSpacing.y +
                     std::max(wrapped_label_height(status->text, kStatusSize, status_width),
                              offer ? kGameErrorsButtonHeight : 0.0f)
               : 0.0f;
    // "Check files" sits under the list, so the cards keep their places.
    const float bar_height = file_check_bar_height() + ImGui::GetStyle().ItemSpacing.y;
    const float list_height = std::max(60.0f, ImGui::GetContentRegionAvail().y - status_height - bar_height);

    std::optional<RowPress> pressed;
    bool cancel = false;
    ImGui::BeginChild("mod_list", {width, list_height}, false);
    if (list.shown.empty()) label("No mod matches the filter.", 13.5f, palette::kMuted);
    // Only the cards in view are drawn. While the keyboard is in use, those just out of view are
    // drawn too (clipped away), so that Tab can reach them and scroll them in.
    auto& rows = row_layout(list);
    const float row_gap = ImGui::GetStyle().ItemSpacing.y + kCardGap;
    const float reach = KeyboardFocus::current().showing() ? 2 * kGuessedCardHeight : 0.0f;
    const float scroll = ImGui::GetScrollY();
    const auto [first, last] = rows.rows_in(scroll - reach, scroll + ImGui::GetWindowHeight() + reach);
    for (std::size_t row = first; row < last; ++row) {
        ImGui::SetCursorPosY(rows.top(row));
        const auto index = list.shown[row];
        draw_mod_card(app, mods[index], *installed, index, card_width, pressed, cancel);
        rows.measured(row, ImGui::GetItemRectSize().y + row_gap);
    }
    if (!list.shown.empty()) {
        ImGui::SetCursorPosY(rows.total() - row_gap);
        ImGui::Dummy({card_width, 0.0f});
    }
    ImGui::EndChild();
    draw_file_check_bar(app, width);

    if (status) {
        space(4);
        const ImVec2 top = ImGui::GetCursorScreenPos();
        wrapped_label(status->text, kStatusSize, colour_of(status->kind), status_width);
        if (offer) {
            ImGui::SetCursorScreenPos({top.x + width - buttons + ImGui::GetStyle().ItemSpacing.x, top.y});
            draw_game_errors_buttons(app, *offer);
        }
    }
    if (pressed) {
        const auto& mod = mods[pressed->index];
        switch (pressed->what) {
            case RowPress::What::Main:
                app.mods().press_mod_button(mod, *installed);
                break;
            case RowPress::What::Update:
                app.mods().press_mod_update(mod, *installed);
                break;
            case RowPress::What::OpenCopy:
                app.mods().press_open_copy(mod, *installed);
                break;
            case RowPress::What::Repair:
                app.mods().press_repair(mod, *installed);
                break;
            case RowPress::What::RollBack:
                app.mods().press_roll_back(mod, *installed);
                break;
        }
    }
    if (cancel) app.mods().cancel_job();
}

}  // namespace

void draw_mods_tab(LauncherApp& app) {
    const float width = ImGui::GetContentRegionAvail().x;
    card("mods_folder_card", width, [&](float inner) { draw_folder_row(app, FolderVariant::Mods, inner); });
    space(10);
    if (app.sets().shown()) {
        draw_sets_card(app, width);
        space(10);
    }

    const auto area = app.account().catalog_area();
    if (area == CatalogArea::List) {
        draw_mod_list(app, width);
        return;
    }
    // Loading, not available, or empty: one grey line in a card. Not available says why, for as
    // long as it is so.
    const auto text = app.account().catalog_area_text();
    card("catalog_card", width, [&](float inner) {
        label(text, 13.5f, palette::kMuted);
        if (area == CatalogArea::NotAvailable && app.account().catalog_failure()) {
            ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + inner);
            label(*app.account().catalog_failure(), 12.0f, palette::kRed);
            ImGui::PopTextWrapPos();
        }
    });
    // The mods installed in the folder stay, under the names the last catalog gave them, to be
    // removed or checked.
    const auto& list = app.mods().mod_list();
    if (!list.from_catalog && !list.mods->empty()) {
        space(10);
        draw_mod_list(app, width);
    }
}

}  // namespace vortelin::ui
