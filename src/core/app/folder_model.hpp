#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/button_look.hpp"
#include "app/game_check_look.hpp"
#include "app/game_run.hpp"
#include "app/job_view.hpp"
#include "app/services.hpp"
#include "app/status_line.hpp"
#include "game/game_folder.hpp"
#include "install/folder_lock.hpp"
#include "tasks/job_queue.hpp"

namespace vortelin {

// The copies of the game a search found, and the same folders with links resolved.
struct FoundGames {
    std::vector<FoundGame> games;
    std::vector<std::string> identities;  // folder_identity of each, in the same order
};

// A line of the Region tab: the launch option a Steam copy on Linux needs for the mods, to copy.
struct LaunchOptionHint {
    std::string text;
    std::string option;
    friend bool operator==(const LaunchOptionHint&, const LaunchOptionHint&) = default;
};

// The game folder and what is done to it directly: the folder text and its check, the copies of
// the game found elsewhere, the region install (its plugin download and config write), Play, the
// launch option hint, and which folders the game runs from.
class FolderModel {
  public:
    // status is the launcher's status line, which this model writes.
    // checked is called after every check of the folder (the mods model reads the loader then).
    FolderModel(const Services& services, JobQueue& jobs, std::optional<StatusLine>& status,
                std::function<void()> checked = {});

    // --- folder text and check ---
    const std::string& text() const { return text_; }  // as typed; every path uses it trimmed
    std::string trimmed() const;
    // The text field changed it (the Region tab: nothing else happens).
    void type_text(std::string text) { text_ = std::move(text); }
    void check_game_folder();
    // The check's result while the folder text is still the one it ran on; NotChecked (and no
    // version) otherwise. Whatever acts on the folder trusts only these.
    GameCheck current_check() const;
    std::optional<GameVersion> current_version() const;
    // The state line under the folder field; the Mods tab shows the version instead of the region state.
    StateLook state_line(bool mods_variant) const;
    // While an interrupted install is finished or undone, the folder is neither checked nor changed.
    void hold_for_recovery(bool held) { held_ = held; }
    bool held_for_recovery() const { return held_; }
    // While "Get ready" changes the folder the region is left to it.
    void hold_for_set_job(bool held) { set_job_ = held; }

    // --- folder row ---
    // Browse: opens the native picker. True when a folder was chosen.
    bool pick_game_folder();
    // Before this launcher hands over to another version: the folder the player typed, checked or
    // not, is the one the next start shows.
    void keep_typed_text();
    // Region variant of the folder row: Browse resets the state line.
    void browse_region_folder();
    // Mods variant: every edit saves and checks; Browse checks whatever happened.
    void edit_mods_folder();
    void browse_mods_folder(bool edited_this_frame);
    // Copies of the game found elsewhere, offered while the folder does not hold the game.
    std::vector<FoundGame> offered_games() const;
    // One click on an offered copy: it becomes the folder, is saved and checked.
    void choose_found_game(const FoundGame& game);
    const std::vector<FoundGame>& found_list() const;
    void start_game_search();

    // --- "Check game" ---
    ButtonLook check_button() const;
    void press_check_game(double now);
    // Runs the game folder check once more than 0.7 s have passed since "Check game".
    void run_delayed_check(double now);
    // When the delayed check wants its frame, on the input clock; none when no check waits.
    std::optional<double> check_due() const;

    // --- region ---
    ButtonLook region_main_button() const;
    void press_region_main_button(GameCheck check_when_drawn);
    void apply_region(bool install);
    std::optional<JobView> plugin_job_view() const;
    bool downloading_plugins() const { return plugin_job_.has_value(); }
    void cancel_plugins();
    void on_plugins(Outcome<PluginDownload> message);

    // --- Play and the running game ---
    // Play: how the game in the folder would start, or why it cannot.
    PlayDecision play_decision() const;
    ButtonLook play_button() const;
    void press_play();
    void start_game(const PlayDecision& decision);
    // Disabled with the reason when the game runs from that folder (a folder_identity or folder_key).
    PlayDecision unless_running(PlayDecision decision, std::string_view identity) const;
    // Asks the system now whether Among Us runs from folder; if it does, says so in the status.
    bool refused_while_running(const std::string& folder);
    // Every few seconds starts a look in the background at which folders Among Us runs from, for
    // Play, and takes the answer of the last one. True when the answer changed.
    bool look_at_running_games(double now);
    // When look_at_running_games is due next: at once when an answer waits; none while a look
    // runs (its end wakes the window) or when there is nothing to ask.
    std::optional<double> running_look_due() const;
    // The game Play started, once it ended: what its loader's log showed (the line naming the mod
    // behind its errors is the status then). None before one ended.
    const std::optional<GameRun>& last_game_run() const { return last_run_; }
    // The status line that named the mod behind the last run's errors; none when it named nobody.
    const std::optional<StatusLine>& game_errors_status() const { return errors_status_; }
    // The catalog name of an installed mod, for the line naming the mod behind a game's errors.
    using ModNames = std::function<std::optional<std::string>(const std::string& id)>;
    void set_mod_names(ModNames names) { mod_names_ = std::move(names); }
    // The launch option line under the action row, for a Steam copy on Linux with the region
    // installed whose Steam settings do not have it yet; none otherwise.
    std::optional<LaunchOptionHint> launch_option_hint() const;
    // The drawing copied the option to the clipboard.
    void launch_option_copied();

    // Tests: a check's result without the files behind it, and copies as if a search found them.
    void set_check_for_test(GameCheck check) { check_ = check; }
    void set_version_for_test(std::optional<GameVersion> version) { version_ = version; }
    // The last check's result, whatever the folder text is now.
    GameCheck last_check() const { return check_; }
    std::optional<GameVersion> last_version() const { return version_; }
    void set_found_games_for_test(FoundGames found) { found_ = std::move(found); }
    bool game_search_running() const { return search_job_.has_value(); }

  private:
    // The region write, under the folder's lock: the one given, or one taken here.
    // notes: what a recovery before it did, for the status line.
    void apply_region_to(const std::string& folder, std::optional<GameVersion> version, bool install,
                         const FolderLock* held = nullptr, std::vector<std::string> notes = {});
    // The chosen folder as the copy found spells it, when it is one reached through a link.
    std::string_view play_folder() const;

    // What the last look at the running games found.
    struct RunningGames {
        std::vector<std::string> folders;  // folder_identity of each
        std::optional<double> looked_at;
        std::optional<JobHandle> look;
        std::optional<std::vector<std::string>> answer;  // the look's, not taken yet
    };
    // The game Play started, watched until it ends: then its loader's log is read.
    struct PlayedGame {
        std::string folder;
        std::string identity;
        bool seen_running = false;
        std::int64_t started_at = 0;  // when the system took the start
    };
    void watch_played_game();
    // Keeps the last game run in the config folder, for the report.
    void note_last_run();
    std::int64_t clock_seconds() const;

    const Services& services_;
    JobQueue& jobs_;
    std::optional<StatusLine>& status_;
    std::function<void()> checked_;
    std::string text_;
    std::optional<GameVersion> version_;
    GameCheck check_ = GameCheck::NotChecked;
    // What the last folder check ran on: the text, and its identity with links resolved.
    std::string checked_folder_;
    std::string checked_identity_;
    std::optional<double> check_requested_at_;
    bool held_ = false;
    bool set_job_ = false;
    // The last check found a journal a recovery could not carry out yet: nothing is installed
    // there until it is.
    bool interrupted_ = false;
    // The copies of the game that Steam and the Epic Games launcher know; none until the search ends.
    std::optional<FoundGames> found_;
    std::optional<JobHandle> search_job_;
    std::optional<JobHandle> play_job_;  // the system asked to start the game, its answer to come
    std::optional<JobHandle> plugin_job_;
    RunningGames running_;
    std::optional<PlayedGame> played_;
    std::optional<JobHandle> loader_log_job_;
    std::optional<GameRun> last_run_;
    std::optional<StatusLine> errors_status_;
    std::optional<JobHandle> run_note_job_;
    ModNames mod_names_;
};

}  // namespace vortelin
