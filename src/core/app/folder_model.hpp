#pragma once

#include <functional>
#include <optional>
#include <string>

#include "app/game_check_look.hpp"
#include "app/services.hpp"
#include "game/game_folder.hpp"

namespace vortelin {

// How the folder text changed.
enum class FolderEdit {
    Typed,            // in the Region tab's field: nothing else happens until a check
    Chosen,           // Browse picked it: saved, and not checked yet
    ChosenAndChecked  // saved and checked at once (the Mods tab's edits, a found copy)
};

// The game folder: the text as the player gave it, and the check of what it holds. Every change
// of the text goes through set_folder; whatever acts on the folder trusts only the current check.
class FolderModel {
  public:
    // checked is called after every check of the folder (the mods model reads the loader then).
    FolderModel(const Services& services, std::function<void()> checked = {});

    const std::string& text() const { return text_; }  // as typed; every path uses it trimmed
    std::string trimmed() const;
    void set_folder(std::string text, FolderEdit edit);
    // Before this launcher hands over to another version: the folder the player typed, checked or
    // not, is the one the next start shows.
    void keep_typed_text();

    void check_game_folder();
    // The check's result while the folder text is still the one it ran on; NotChecked (and no
    // version) otherwise.
    GameCheck current_check() const;
    std::optional<GameVersion> current_version() const;
    // The last check ran on the folder text as it is now.
    bool text_checked() const { return text_ == checked_folder_; }
    // The last check found a journal a recovery could not carry out yet: nothing is installed
    // there until it is.
    bool interrupted_install() const { return interrupted_ && text_checked(); }
    // The checked folder with links resolved (~/.steam/steam and ~/.local/share/Steam are one copy).
    const std::string& checked_identity() const { return checked_identity_; }
    // The state line under the folder field; the Mods tab shows the version instead of the region state.
    StateLook state_line(bool mods_variant) const;
    // While an interrupted install is finished or undone, the folder is neither checked nor changed.
    void hold_for_recovery(bool held) { held_ = held; }
    bool held_for_recovery() const { return held_; }

    // The last check's result, whatever the folder text is now.
    GameCheck last_check() const { return check_; }
    std::optional<GameVersion> last_version() const { return version_; }
    // Tests: a check's result without the files behind it.
    void set_check_for_test(GameCheck check) { check_ = check; }
    void set_version_for_test(std::optional<GameVersion> version) { version_ = version; }

  private:
    const Services& services_;
    std::function<void()> checked_;
    std::string text_;
    std::optional<GameVersion> version_;
    GameCheck check_ = GameCheck::NotChecked;
    // What the last check ran on: the text, and its identity with links resolved.
    std::string checked_folder_;
    std::string checked_identity_;
    bool held_ = false;
    bool interrupted_ = false;
};

}  // namespace vortelin
