#pragma once

#include <optional>
#include <vector>

#include "app/button_look.hpp"
#include "app/folder_model.hpp"
#include "app/found_copies.hpp"
#include "app/services.hpp"
#include "app/status_line.hpp"

namespace vortelin {

// The folder row's actions and "Check game": Browse, the Mods tab's edits, the copies of the game
// offered while the folder does not hold it, and the check a moment after the press.
class FolderRowModel {
  public:
    FolderRowModel(const Services& services, std::optional<StatusLine>& status, FolderModel& folder,
                   const FoundCopies& found)
        : services_(services), status_(status), folder_(folder), found_(found) {}

    // Region variant of the folder row: Browse resets the state line.
    void browse_region_folder();
    // Mods variant: every edit saves and checks; Browse checks whatever happened.
    void edit_mods_folder();
    void browse_mods_folder(bool edited_this_frame);
    // Copies of the game found elsewhere, offered while the folder does not hold the game.
    std::vector<FoundGame> offered_games() const;
    // One click on an offered copy: it becomes the folder, is saved and checked.
    void choose_found_game(const FoundGame& game);

    ButtonLook check_button() const;
    void press_check_game(double now);
    // Runs the game folder check once more than 0.7 s have passed since "Check game". True when it ran.
    bool run_delayed_check(double now);
    // When the delayed check wants its frame, on the input clock; none when no check waits.
    std::optional<double> check_due() const;

  private:
    // The native picker. True when a folder was chosen.
    bool pick_game_folder();

    const Services& services_;
    std::optional<StatusLine>& status_;
    FolderModel& folder_;
    const FoundCopies& found_;
    std::optional<double> check_requested_at_;
};

}  // namespace vortelin
