#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/button_look.hpp"
#include "app/folder_model.hpp"
#include "app/found_copies.hpp"
#include "app/game_run.hpp"
#include "app/services.hpp"
#include "app/status_line.hpp"
#include "tasks/job_queue.hpp"

namespace vortelin {

// A line of the Region tab: the launch option a Steam copy on Linux needs for the mods, to copy.
struct LaunchOptionHint {
    std::string text;
    std::string option;
    friend bool operator==(const LaunchOptionHint&, const LaunchOptionHint&) = default;
};

// Play, the launch option hint, and the running game: which folders Among Us runs from (looked at
// every few seconds), and the game Play started, whose loader's log is read when it ends.
class PlayModel {
  public:
    PlayModel(const Services& services, JobQueue& jobs, std::optional<StatusLine>& status,
              const FolderModel& folder, const FoundCopies& found)
        : services_(services), jobs_(jobs), status_(status), folder_(folder), found_(found) {}

    // How the game in the folder would start, or why it cannot.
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

  private:
    // The chosen folder as the copy found spells it, when it is one reached through a link.
    std::string_view play_folder() const;
    void watch_played_game();
    // Keeps the last game run in the config folder, for the report.
    void note_last_run();
    std::int64_t clock_seconds() const;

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

    const Services& services_;
    JobQueue& jobs_;
    std::optional<StatusLine>& status_;
    const FolderModel& folder_;
    const FoundCopies& found_;
    std::optional<JobHandle> play_job_;  // the system asked to start the game, its answer to come
    RunningGames running_;
    std::optional<PlayedGame> played_;
    std::optional<JobHandle> loader_log_job_;
    ModNames mod_names_;
    std::optional<GameRun> last_run_;
    std::optional<StatusLine> errors_status_;
    std::optional<JobHandle> run_note_job_;
};

}  // namespace vortelin
