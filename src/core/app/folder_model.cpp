#include "app/folder_model.hpp"

#include <nlohmann/json.hpp>
#include <utility>

#include "game/region_config.hpp"
#include "game/running_game.hpp"
#include "game/steam_launch_option.hpp"
#include "install/recovery.hpp"
#include "mods/installed_record.hpp"
#include "mods/loader_log.hpp"
#include "support/files.hpp"
#include "support/folder_key.hpp"
#include "support/log.hpp"
#include "support/text.hpp"

namespace vortelin {
namespace {

// A "Check game" result waits strictly longer than this, so "Checking..." is seen.
constexpr double kCheckDelaySeconds = 0.7;
// How often the window looks whether Among Us runs, for Play (a look lists the system's processes).
constexpr double kRunningLookSeconds = 2.0;

FoundGames with_identities(std::vector<FoundGame> games) {
    FoundGames found{std::move(games), {}};
    for (const auto& game : found.games) found.identities.push_back(folder_identity(game.folder));
    return found;
}

}  // namespace

FolderModel::FolderModel(const Services& services, JobQueue& jobs, std::optional<StatusLine>& status,
                         std::function<void()> checked)
    : services_(services), jobs_(jobs), status_(status), checked_(std::move(checked)) {
    text_ = load_settings(services_.config_folder).value_or(services_.default_game_folder);
}

std::string FolderModel::trimmed() const {
    return std::string(trim_white_space(text_));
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
    // ~/.steam/steam/... and ~/.local/share/Steam/... are one copy: Play compares resolved folders too.
    checked_identity_ = folder_identity(text_);
    if (checked_) checked_();
}

GameCheck FolderModel::current_check() const {
    return text_ == checked_folder_ ? check_ : GameCheck::NotChecked;
}

std::optional<GameVersion> FolderModel::current_version() const {
    return text_ == checked_folder_ ? version_ : std::nullopt;
}

StateLook FolderModel::state_line(bool mods_variant) const {
    // A folder typed since the last check reads "Not checked yet" until it is checked.
    const auto check = current_check();
    if (interrupted_ && text_ == checked_folder_) return {"Interrupted install waits", palette::kAmber};
    return mods_variant ? mods_state_look(check, current_version()) : state_look(check);
}

// --- folder row ---

bool FolderModel::pick_game_folder() {
    if (!services_.pick_folder) return false;
    std::optional<std::filesystem::path> start;
    if (const auto folder = trimmed(); !folder.empty() && folder_exists(path_from_utf8(folder))) {
        start = path_from_utf8(folder);
    }
    auto chosen = services_.pick_folder(start);
    if (!chosen) return false;
    text_ = std::move(*chosen);
    save_settings(services_.config_folder, text_);
    check_ = GameCheck::NotChecked;
    status_.reset();
    return true;
}

void FolderModel::browse_region_folder() {
    pick_game_folder();
}

void FolderModel::edit_mods_folder() {
    save_settings(services_.config_folder, text_);
    check_game_folder();
}

void FolderModel::browse_mods_folder(bool edited_this_frame) {
    pick_game_folder();
    if (edited_this_frame) save_settings(services_.config_folder, text_);
    check_game_folder();
}

std::vector<FoundGame> FolderModel::offered_games() const {
    if (!found_ || current_check() != GameCheck::ExeMissing) return {};
    return found_->games;
}

void FolderModel::choose_found_game(const FoundGame& game) {
    // As Browse in the Mods tab: the choice is saved and checked at once.
    text_ = game.folder;
    save_settings(services_.config_folder, text_);
    check_game_folder();
    status_.reset();
}

const std::vector<FoundGame>& FolderModel::found_list() const {
    static const std::vector<FoundGame> kNone;
    return found_ ? found_->games : kNone;
}

void FolderModel::start_game_search() {
    // Steam's and Epic's files may sit on a slow or sleeping disk: the search never holds up a frame.
    if (!services_.jobs.find_games) return;
    search_job_ = jobs_.start<FoundGames>(
        {"game-search"},
        [job = services_.jobs.find_games](JobControl&) -> Outcome<FoundGames> {
            return with_identities(job());
        },
        [this](Outcome<FoundGames> message) {
            search_job_.reset();
            // A search that broke finds nothing: the folder field works as before.
            found_ = message ? std::move(*message) : FoundGames{};
        });
}

// --- "Check game" ---

ButtonLook FolderModel::check_button() const {
    if (check_requested_at_) return {"Checking...", {}, false};
    return {"Check game", {}, true};
}

void FolderModel::press_check_game(double now) {
    check_requested_at_ = now;
    status_.reset();
}

void FolderModel::run_delayed_check(double now) {
    if (!check_requested_at_ || now - *check_requested_at_ <= kCheckDelaySeconds) return;
    check_requested_at_.reset();
    check_game_folder();
    if (auto message = check_status_message(check_)) {
        status_ = StatusLine::error(std::string(*message));
    } else {
        status_.reset();
    }
}

std::optional<double> FolderModel::check_due() const {
    if (!check_requested_at_) return std::nullopt;
    // Just past the delay, which must be exceeded, not met.
    return *check_requested_at_ + kCheckDelaySeconds + 0.001;
}

// --- region ---

ButtonLook FolderModel::region_main_button() const {
    const auto check = current_check();
    const bool installed = check == GameCheck::RegionInstalled;
    if (plugin_job_) return {"Downloading...", installed ? palette::kRed : palette::kGreen, false};
    if (installed) return {"Remove region", palette::kRed, !held_ && !set_job_};
    return {"Install region", palette::kGreen,
            check == GameCheck::ReadyToInstall && !held_ && !set_job_ && !interrupted_};
}

void FolderModel::press_region_main_button(GameCheck check_when_drawn) {
    if (held_ || set_job_) return;
    if (!version_) {
        status_ = StatusLine::error("Unsupported Among Us version");
        return;
    }
    if (refused_while_running(trimmed())) return;
    if (check_when_drawn == GameCheck::RegionInstalled) {
        apply_region(false);
        return;
    }
    // The job carries the folder and version it was started for: the result is written there, even
    // if the player types another folder meanwhile.
    plugin_job_ = jobs_.start<PluginDownload>(
        {"plugins"},
        [job = services_.jobs.fetch_plugins, folder = path_from_utf8(trimmed()),
         version = std::string(version_text(*version_))](JobControl& control) {
            return job(folder, version, control);
        },
        [this](Outcome<PluginDownload> message) {
            plugin_job_.reset();
            on_plugins(std::move(message));
        });
    status_ = StatusLine::working("Downloading plugins...");
}

void FolderModel::apply_region(bool install) {
    apply_region_to(text_, version_, install);
}

void FolderModel::apply_region_to(const std::string& folder, std::optional<GameVersion> version, bool install,
                                  const FolderLock* held, std::vector<std::string> notes) {
    std::optional<FolderLock> lock;
    if (!held) {
        // Short file work on this thread, so the lock is tried, not waited for.
        auto taken = lock_recovered(path_from_utf8(trim_white_space(folder)), services_.config_folder,
                                    nullptr, &notes);
        if (!taken) {
            status_ = StatusLine::error(std::move(taken.error()));
            return;
        }
        lock = std::move(*taken);
    }
    const auto clock = services_.clock_seconds ? services_.clock_seconds() : 0;
    auto result =
        vortelin::apply_region(folder, RegionChange{version, install, services_.game_server_address, clock});
    if (!result) {
        status_ = StatusLine::error(std::move(result.error()));
        return;
    }
    check_game_folder();
    status_ = StatusLine::ok(with_notes(std::move(*result), notes));
}

std::optional<JobView> FolderModel::plugin_job_view() const {
    if (!plugin_job_) return std::nullopt;
    return job_view(plugin_job_->control());
}

void FolderModel::cancel_plugins() {
    if (plugin_job_) plugin_job_->cancel();
}

void FolderModel::on_plugins(Outcome<PluginDownload> message) {
    if (!message) {
        status_ = StatusLine::error(std::move(message.error()));
        return;
    }
    // The game may have been started while the plugins downloaded.
    if (refused_while_running(utf8_from_path(message->folder))) return;
    if (auto written = write_plugins(*message); !written) {
        status_ = StatusLine::error(std::move(written.error()));
        return;
    }
    // Still under the lock the download took: no other launcher comes between plugins and region.
    apply_region_to(utf8_from_path(message->folder), version_from_text(message->version), true,
                    message->lock ? &*message->lock : nullptr, std::move(message->notes));
}

// --- Play and the running game ---

void FolderModel::start_game(const PlayDecision& decision) {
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
         played = PlayedGame{std::string(play_folder()), checked_identity_}](Outcome<bool> message) {
            play_job_.reset();
            if (message) {
                played_ = played;
                played_->started_at = clock_seconds();
            }
            status_ = message ? StatusLine::ok(starting) : StatusLine::error(std::move(message.error()));
        });
}

std::string_view FolderModel::play_folder() const {
    const auto& found = found_list();
    std::string_view folder = text_;
    if (found_ && text_ == checked_folder_) {
        // The folder typed through a link to a found copy is that copy: use the spelling found.
        for (std::size_t i = 0; i < found.size() && i < found_->identities.size(); ++i) {
            if (found_->identities[i] == checked_identity_) folder = found[i].folder;
        }
    }
    return folder;
}

PlayDecision FolderModel::unless_running(PlayDecision decision, std::string_view identity) const {
    if (decision.route == PlayRoute::Disabled || !runs_from(running_.folders, identity)) return decision;
    return {PlayRoute::Disabled, std::string(kGameAlreadyRunning), {}, {}};
}

bool FolderModel::refused_while_running(const std::string& folder) {
    if (!services_.running_games) return false;
    // Asked now, not from the last look: the game may have started since.
    running_.folders = running_game_folders(services_.running_games());
    if (!runs_from(running_.folders, folder_identity(folder))) return false;
    status_ = StatusLine::error(std::string(kCloseTheGameFirst));
    return true;
}

PlayDecision FolderModel::play_decision() const {
    return unless_running(decide_play(play_folder(), current_check(), found_list(), services_.windows),
                          checked_identity_);
}

ButtonLook FolderModel::play_button() const {
    return {"Play", palette::kBlue, play_decision().route != PlayRoute::Disabled && !play_job_};
}

void FolderModel::press_play() {
    start_game(play_decision());
}

bool FolderModel::look_at_running_games(double now) {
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

void FolderModel::watch_played_game() {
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

void FolderModel::note_last_run() {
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

std::int64_t FolderModel::clock_seconds() const {
    return services_.clock_seconds ? services_.clock_seconds() : 0;
}

std::optional<double> FolderModel::running_look_due() const {
    if (!services_.running_games) return std::nullopt;
    if (running_.look) return running_.look->arrived() ? std::optional(0.0) : std::nullopt;
    if (!running_.looked_at) return 0.0;
    return *running_.looked_at + kRunningLookSeconds;
}

std::optional<LaunchOptionHint> FolderModel::launch_option_hint() const {
    if (!wants_launch_option_hint(play_folder(), current_check(), found_list(), services_.windows)) {
        return std::nullopt;
    }
    return LaunchOptionHint{"Steam launch option for the mods:", std::string(kModLoaderLaunchOption)};
}

void FolderModel::launch_option_copied() {
    status_ = StatusLine::ok("Launch option copied: paste it in Steam, Among Us > Properties");
}

}  // namespace vortelin
