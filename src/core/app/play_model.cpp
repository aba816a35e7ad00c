#include "app/play_model.hpp"

#include <nlohmann/json.hpp>
#include <utility>

#include "game/running_game.hpp"
#include "game/steam_launch_option.hpp"
#include "mods/installed_record.hpp"
#include "mods/loader_log.hpp"
#include "support/files.hpp"
#include "support/folder_key.hpp"
#include "support/log.hpp"

namespace vortelin {
namespace {

// How often the window looks whether Among Us runs, for Play (a look lists the system's processes).
constexpr double kRunningLookSeconds = 2.0;

}  // namespace

void PlayModel::start_game(const PlayDecision& decision) {
    if (decision.route == PlayRoute::Disabled || play_job_ || !services_.start_play) return;
    // "Starting..." only once the system has taken it: the opener answers within a few seconds.
    std::string starting = "Starting Among Us...";
    if (decision.route == PlayRoute::Steam) starting = "Starting Among Us through Steam...";
    if (decision.route == PlayRoute::Epic) starting = "Starting Among Us through the Epic Games Launcher...";
    status_ = StatusLine::working("Asking the system to start Among Us...");
    play_job_ = jobs_.start<bool>(
        {"play"},
        [start = services_.start_play, decision](JobControl&) -> Outcome<bool> {
            if (auto started = start(decision); !started) return Failure(std::move(started.error()));
            return true;
        },
        [this, starting = std::move(starting),
         played = PlayedGame{std::string(play_folder()), folder_.checked_identity()}](Outcome<bool> message) {
            play_job_.reset();
            if (message) {
                played_ = played;
                played_->started_at = clock_seconds();
            }
            status_ = message ? StatusLine::ok(starting) : StatusLine::error(std::move(message.error()));
        });
}

std::string_view PlayModel::play_folder() const {
    // The folder typed through a link to a found copy is that copy: use the spelling found.
    if (folder_.text_checked()) {
        if (const auto spelled = found_.spelling_of(folder_.checked_identity())) return *spelled;
    }
    return folder_.text();
}

PlayDecision PlayModel::unless_running(PlayDecision decision, std::string_view identity) const {
    if (decision.route == PlayRoute::Disabled || !runs_from(running_.folders, identity)) return decision;
    return {PlayRoute::Disabled, std::string(kGameAlreadyRunning), {}, {}};
}

bool PlayModel::refused_while_running(const std::string& folder) {
    if (!services_.running_games) return false;
    // Asked now, not from the last look: the game may have started since.
    running_.folders = running_game_folders(services_.running_games());
    if (!runs_from(running_.folders, folder_identity(folder))) return false;
    status_ = StatusLine::error(std::string(kCloseTheGameFirst));
    return true;
}

PlayDecision PlayModel::play_decision() const {
    return unless_running(
        decide_play(play_folder(), folder_.current_check(), found_.list(), services_.windows),
        folder_.checked_identity());
}

ButtonLook PlayModel::play_button() const {
    return {"Play", palette::kBlue, play_decision().route != PlayRoute::Disabled && !play_job_};
}

void PlayModel::press_play() {
    start_game(play_decision());
}

bool PlayModel::look_at_running_games(double now) {
    if (!services_.running_games) return false;
    bool changed = false;
    // A quiet job: its answer waits for this call.
    if (running_.look) jobs_.drain_one(*running_.look);
    if (running_.answer) {
        auto folders = std::exchange(running_.answer, std::nullopt).value();
        changed = folders != running_.folders;
        running_.folders = std::move(folders);
        watch_played_game();
    }
    if (!running_.look && (!running_.looked_at || now >= *running_.looked_at + kRunningLookSeconds)) {
        running_.looked_at = now;
        running_.look = jobs_.start<std::vector<std::string>>(
            {"running-look", AtExit::Join, true},
            [query = services_.running_games](JobControl&) -> Outcome<std::vector<std::string>> {
                return running_game_folders(query());
            },
            [this](Outcome<std::vector<std::string>> answer) {
                running_.look.reset();
                // A look that broke finds nothing: Play stays as it was decided without it.
                running_.answer = answer ? std::move(*answer) : std::vector<std::string>{};
            });
    }
    return changed;
}

void PlayModel::watch_played_game() {
    if (!played_) return;
    if (runs_from(running_.folders, played_->identity)) {
        played_->seen_running = true;
        return;
    }
    if (!played_->seen_running || loader_log_job_) return;
    // The game Play started has ended: its loader's log may name the mod that broke it.
    const auto played = *std::exchange(played_, std::nullopt);
    loader_log_job_ = jobs_.start<GameRun>(
        {"loader-log"},
        [played, ended = clock_seconds(), cache = services_.download_cache](JobControl&) -> Outcome<GameRun> {
            return read_game_end(played.folder, played.started_at, ended, cache);
        },
        [this](Outcome<GameRun> run) {
            loader_log_job_.reset();
            if (!run) return;
            if (run->blame && run->blame->mod && mod_names_) {
                if (auto name = mod_names_(*run->blame->mod)) run->blamed_name = std::move(*name);
            }
            errors_status_.reset();
            if (auto line = game_errors_line(*run, clock_seconds())) {
                errors_status_ = StatusLine::error(std::move(*line));
                status_ = errors_status_;
            }
            last_run_ = std::move(*run);
            note_last_run();
        });
}

void PlayModel::note_last_run() {
    if (!services_.config_folder || !last_run_ || run_note_job_) return;
    // For the report: a file the size of a line, written in the background.
    run_note_job_ = jobs_.start<bool>(
        {"game-run-note"},
        [config = *services_.config_folder, run = *last_run_](JobControl&) -> Outcome<bool> {
            if (auto written = write_last_game_run(config, run); !written) {
                log_line("failure", written.error());
                return false;
            }
            return true;
        },
        [this, noted = *last_run_](Outcome<bool>) {
            run_note_job_.reset();
            // A game that ended while the last one was written is written next.
            if (last_run_ != noted) note_last_run();
        });
}

std::int64_t PlayModel::clock_seconds() const {
    return services_.clock_seconds ? services_.clock_seconds() : 0;
}

std::optional<double> PlayModel::running_look_due() const {
    if (!services_.running_games) return std::nullopt;
    if (running_.look) return running_.look->arrived() ? std::optional(0.0) : std::nullopt;
    if (!running_.looked_at) return 0.0;
    return *running_.looked_at + kRunningLookSeconds;
}

std::optional<LaunchOptionHint> PlayModel::launch_option_hint() const {
    if (!wants_launch_option_hint(play_folder(), folder_.current_check(), found_.list(), services_.windows)) {
        return std::nullopt;
    }
    return LaunchOptionHint{"Steam launch option for the mods:", std::string(kModLoaderLaunchOption)};
}

void PlayModel::launch_option_copied() {
    status_ = StatusLine::ok("Launch option copied: paste it in Steam, Among Us > Properties");
}

}  // namespace vortelin
