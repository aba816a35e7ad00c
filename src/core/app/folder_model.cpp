#include "app/folder_model.hpp"

#include <utility>

#include "install/recovery.hpp"
#include "support/files.hpp"
#include "support/folder_key.hpp"
#include "support/text.hpp"

namespace vortelin {

FolderModel::FolderModel(const Services& services, std::function<void()> checked)
    : services_(services), checked_(std::move(checked)) {
    text_ = load_settings(services_.config_folder).value_or(services_.default_game_folder);
}

std::string FolderModel::trimmed() const {
    return std::string(trim_white_space(text_));
}

void FolderModel::set_folder(std::string text, FolderEdit edit) {
    text_ = std::move(text);
    if (edit == FolderEdit::Typed) return;
    save_settings(services_.config_folder, text_);
    if (edit == FolderEdit::ChosenAndChecked) {
        check_game_folder();
    } else {
        check_ = GameCheck::NotChecked;
    }
}

void FolderModel::keep_typed_text() {
    save_settings(services_.config_folder, text_);
}

void FolderModel::check_game_folder() {
    // The recovery checks the folder when it is done: until then it may be half put back.
    if (held_) return;
    const auto result = vortelin::check_game_folder(text_, services_.game_server_address);
    version_ = result.version;
    check_ = result.check;
    checked_folder_ = text_;
    interrupted_ = holds_interrupted_job(path_from_utf8(trimmed()));
    checked_identity_ = folder_identity(text_);
    if (checked_) checked_();
}

GameCheck FolderModel::current_check() const {
    return text_checked() ? check_ : GameCheck::NotChecked;
}

std::optional<GameVersion> FolderModel::current_version() const {
    return text_checked() ? version_ : std::nullopt;
}

StateLook FolderModel::state_line(bool mods_variant) const {
    // A folder typed since the last check reads "Not checked yet" until it is checked.
    if (interrupted_install()) return {"Interrupted install waits", palette::kAmber};
    return mods_variant ? mods_state_look(current_check(), current_version()) : state_look(current_check());
}

}  // namespace vortelin
