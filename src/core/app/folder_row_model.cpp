/*
 * Turns the folder row's clicks into changes of folder_ and status_, which are references to state
 * owned elsewhere. Browse and the offered copies end in set_folder. The check is spread over
 * frames: press_check_game notes the time, check_due tells when a frame is wanted, and
 * run_delayed_check, called with later times on the same clock, does the work.
 */
#include "app/folder_row_model.hpp"

#include "support/files.hpp"

namespace vortelin {
namespace {

// A "Check game" result waits strictly longer than this, so "Checking..." is seen.
constexpr double kCheckDelaySeconds = 0.7;

}  // namespace

bool FolderRowModel::pick_game_folder() {
    if (!services_.pick_folder) return false;
    std::optional<std::filesystem::path> start;
    // The picker gets a start folder only when the typed one exists; otherwise start stays empty.
    if (const auto folder = folder_.trimmed(); !folder.empty() && folder_exists(path_from_utf8(folder))) {
        start = path_from_utf8(folder);
    }
    auto chosen = services_.pick_folder(start);
    if (!chosen) return false;
    folder_.set_folder(std::move(*chosen), FolderEdit::Chosen);
    status_.reset();
    return true;
}

void FolderRowModel::browse_region_folder() {
    pick_game_folder();
}

void FolderRowModel::edit_mods_folder() {
    folder_.set_folder(folder_.text(), FolderEdit::ChosenAndChecked);
}

void FolderRowModel::browse_mods_folder(bool edited_this_frame) {
    pick_game_folder();
    if (edited_this_frame) folder_.keep_typed_text();
    folder_.check_game_folder();
}

std::vector<FoundGame> FolderRowModel::offered_games() const {
    // Any other state, NotChecked included, offers nothing, so copies appear only after a check
    // missed the exe.
    if (folder_.current_check() != GameCheck::ExeMissing) return {};
    return found_.list();
}

void FolderRowModel::choose_found_game(const FoundGame& game) {
    // As Browse in the Mods tab: the choice is saved and checked at once.
    folder_.set_folder(game.folder, FolderEdit::ChosenAndChecked);
    status_.reset();
}

ButtonLook FolderRowModel::check_button() const {
    if (check_requested_at_) return {"Checking...", {}, false};
    return {"Check game", {}, true};
}

void FolderRowModel::press_check_game(double now) {
    check_requested_at_ = now;
    status_.reset();
}

bool FolderRowModel::run_delayed_check(double now) {
    // Pressed at 10.0, a call at 10.5 returns false and the one check_due asks for, at 10.701,
    // runs.
    if (!check_requested_at_ || now - *check_requested_at_ <= kCheckDelaySeconds) return false;
    // Cleared so that the check runs once per press and check_button offers "Check game" again.
    check_requested_at_.reset();
    folder_.check_game_folder();
    if (auto message = check_status_message(folder_.last_check())) {
        status_ = StatusLine::error(std::string(*message));
    } else {
        status_.reset();
    }
    return true;
}

std::optional<double> FolderRowModel::check_due() const {
    if (!check_requested_at_) return std::nullopt;
    // Just past the delay, which must be exceeded, not met.
    return *check_requested_at_ + kCheckDelaySeconds + 0.001;
}

}  // namespace vortelin
