#include "app/launcher_app.hpp"

#include <algorithm>
#include <utility>

#include "app/game_check_look.hpp"
#include "game/region_config.hpp"
#include "game/running_game.hpp"
#include "game/steam_launch_option.hpp"
#include "mods/installed_record.hpp"
#include "mods/jobs_in_flight.hpp"
#include "mods/mod_versions.hpp"
#include "mods/recovery.hpp"
#include "support/files.hpp"
#include "support/folder_key.hpp"
#include "support/text.hpp"

namespace vortelin {
namespace {

// A "Check game" result waits strictly longer than this, so "Checking..." is seen.
constexpr double kCheckDelaySeconds = 0.7;
// How often the Mods tab looks whether another program changed the record or the versions file.
constexpr double kInstalledLookSeconds = 1.0;
// How often the window looks whether Among Us runs, for Play (a look lists the system's processes).
constexpr double kRunningLookSeconds = 2.0;

constexpr std::string_view kCheckingRoles = "Checking your Discord roles...";

template <class Message, class Handler>
void poll(std::optional<Task<Message>>& field, Handler&& handle) {
    if (!field) return;
    auto message = field->try_take();
    if (!message) return;
    field.reset();  // the field is free again before the message is handled
    handle(std::move(*message));
}

bool lists(const std::vector<std::string>& versions, std::string_view version) {
    return std::find(versions.begin(), versions.end(), version) != versions.end();
}

FoundGames with_identities(std::vector<FoundGame> games) {
    FoundGames found{std::move(games), {}};
    for (const auto& game : found.games) found.identities.push_back(folder_identity(game.folder));
    return found;
}

}  // namespace

LauncherApp::LauncherApp(Services services) : safety_net(services.wake), services_(std::move(services)) {
    session = load_session(services_.config_folder);
    session_unconfirmed = session.has_value();
    game_folder = load_settings(services_.config_folder).value_or(services_.default_game_folder);
    // An install cut off half way (a kill, a power cut) is finished or undone before anything looks
    // at its folder. Finding out costs a listing of the game folder and of the config folder's notes.
    auto interrupted = folders_with_jobs_in_flight(services_.config_folder);
    if (const auto folder = trimmed_game_folder();
        !folder.empty() && has_staging_folders(path_from_utf8(folder))) {
        interrupted.push_back(path_from_utf8(folder));
    }
    if (interrupted.empty()) {
        // A few small files: the first frame already shows whether the region is installed.
        check_game_folder();
    } else {
        auto recover = services_.jobs.recover;
        if (!recover) {
            recover = [config = services_.config_folder](std::vector<std::filesystem::path> folders) {
                return recover_folders(config, std::move(folders));
            };
        }
        recovery_task = spawn_task<Recovered>(
            [recover, folders = std::move(interrupted)](JobControl& control) -> Outcome<Recovered> {
                // Putting the player's files back: closing the window waits for it.
                const auto must_finish = MustFinish::begin(&control);
                if (!must_finish) return Failure(std::string(kCancelled));
                return recover(folders);
            },
            services_.wake);
    }
    release_check_task = spawn_task<std::optional<LauncherRelease>>(
        [job = services_.jobs.check_release](JobControl&) -> Outcome<std::optional<LauncherRelease>> {
            return job();
        },
        services_.wake);
    // Steam's and Epic's files may sit on a slow or sleeping disk: the search never holds up a frame.
    if (services_.jobs.find_games) {
        game_search_task =
            spawn_task<FoundGames>([job = services_.jobs.find_games](
                                       JobControl&) -> Outcome<FoundGames> { return with_identities(job()); },
                                   services_.wake);
    }
}

// --- frame work ---

void LauncherApp::poll_tasks() {
    poll(recovery_task, [this](auto message) { on_recovered(std::move(message)); });
    poll(plugin_task, [this](auto message) { on_plugins(std::move(message)); });
    poll(release_check_task, [this](auto message) { on_release_checked(std::move(message)); });
    poll(release_download_task, [this](auto message) { on_release_downloaded(std::move(message)); });
    poll(catalog_task, [this](auto message) { on_catalog(std::move(message)); });
    poll(sign_in_task, [this](auto message) { on_sign_in(std::move(message)); });
    poll(game_search_task, [this](auto message) {
        // A search that broke finds nothing: the folder field works as before.
        found_games = message ? std::move(*message) : FoundGames{};
    });
    if (auto checked = safety_net.poll()) status = std::move(*checked);
    if (mod_task) {
        if (auto message = mod_task->receiver.try_take()) {
            const auto id = std::move(mod_task->id);
            mod_task.reset();
            on_mod_job(id, std::move(*message));
        }
    }
}

void LauncherApp::run_delayed_check(double now) {
    if (!check_requested_at || now - *check_requested_at <= kCheckDelaySeconds) return;
    check_requested_at.reset();
    check_game_folder();
    if (auto message = check_status_message(game_check)) {
        status = StatusLine::error(std::string(*message));
    } else {
        status.reset();
    }
}

bool LauncherApp::look_at_installed_files(double now) {
    const auto due = installed_look_due();
    if (!due || now < *due) return false;
    installed_.looked_at = now;
    if (!installed_.folder || *installed_.folder != game_folder) return false;  // read when next asked
    const auto folder = path_from_utf8(trimmed_game_folder());
    if (stamp_of(installed_record_path(folder)) == installed_.record &&
        stamp_of(mod_versions_path(folder)) == installed_.versions) {
        return false;
    }
    refresh_installed_mods();
    return true;
}

bool LauncherApp::look_at_running_games(double now) {
    if (!services_.running_games) return false;
    bool changed = false;
    if (running_.look && running_.look->ready()) {
        auto answer = running_.look->try_take();
        running_.look.reset();
        // A look that broke finds nothing: Play stays as it was decided without it.
        auto folders = answer && *answer ? std::move(**answer) : std::vector<std::string>{};
        changed = folders != running_.folders;
        running_.folders = std::move(folders);
    }
    if (!running_.look && (!running_.looked_at || now >= *running_.looked_at + kRunningLookSeconds)) {
        running_.looked_at = now;
        running_.look = spawn_task<std::vector<std::string>>(
            [query = services_.running_games](JobControl&) -> Outcome<std::vector<std::string>> {
                return running_game_folders(query());
            },
            services_.wake);
    }
    return changed;
}

std::optional<double> LauncherApp::running_look_due() const {
    if (!services_.running_games) return std::nullopt;
    if (running_.look) return running_.look->ready() ? std::optional(0.0) : std::nullopt;
    if (!running_.looked_at) return 0.0;
    return *running_.looked_at + kRunningLookSeconds;
}

template <class Visit>
void LauncherApp::for_each_task(Visit&& visit) const {
    const auto each = [&](const auto& task) {
        if (task) visit(*task);
    };
    each(plugin_task);
    each(release_check_task);
    each(release_download_task);
    each(catalog_task);
    each(sign_in_task);
    each(game_search_task);
    each(recovery_task);
    each(safety_net.check_task());
    if (mod_task) visit(mod_task->receiver);
}

LauncherApp::Pending LauncherApp::pending() const {
    Pending pending;
    std::uint64_t progress = 0;
    for_each_task([&](const auto& task) {
        ++pending.tasks;
        pending.message_waiting = pending.message_waiting || task.ready();
        progress += task.control().version();
    });
    pending.progress_moved = progress != drawn_progress_;
    return pending;
}

std::optional<double> LauncherApp::check_due() const {
    if (!check_requested_at) return std::nullopt;
    // Just past the delay, which must be exceeded, not met.
    return *check_requested_at + kCheckDelaySeconds + 0.001;
}

std::optional<double> LauncherApp::installed_look_due() const {
    if (tab != Tab::Mods || !catalog_mods) return std::nullopt;
    if (!installed_.looked_at) return 0.0;
    return *installed_.looked_at + kInstalledLookSeconds;
}

void LauncherApp::frame_drawn() {
    std::uint64_t progress = 0;
    for_each_task([&](const auto& task) { progress += task.control().version(); });
    drawn_progress_ = progress;
}

// --- closing ---

void LauncherApp::request_close() {
    close_requested = true;
    // Downloads and unpacking are abandoned (their staging folders go at the next job or start);
    // a job that must finish has begun before this cancel, or will not begin.
    const auto cancel = [](auto& task) {
        if (task) task->cancel();
    };
    cancel(plugin_task);
    cancel(release_download_task);
    cancel(catalog_task);
    cancel(sign_in_task);
    cancel(game_search_task);
    cancel(recovery_task);
    safety_net.cancel_check();
    if (mod_task) mod_task->receiver.cancel();
}

bool LauncherApp::any_task_must_finish() const {
    bool must_finish = false;
    for_each_task([&](const auto& task) { must_finish = must_finish || task.control().must_finish(); });
    return must_finish;
}

bool LauncherApp::ready_to_close() const {
    return close_requested && !any_task_must_finish();
}

CloseButtonLook LauncherApp::close_button() const {
    if (close_requested) return {true, "Closing once the files are in place..."};
    if (any_task_must_finish()) return {false, "Closing waits until the files are in place"};
    return {};
}

// --- tab row ---

void LauncherApp::click_tab(Tab clicked) {
    tab = clicked;
    status.reset();
    if (clicked == Tab::Mods && !catalog_mods && !catalog_task) {
        start_catalog_fetch(session ? std::optional(session->token) : std::nullopt, false);
    }
}

void LauncherApp::start_catalog_fetch(std::optional<std::string> token, bool refresh) {
    catalog_task = spawn_task<Catalog, CatalogFailure>(
        [job = services_.jobs.fetch_catalog, token = std::move(token), refresh](JobControl& control) {
            return job(token, refresh, control);
        },
        services_.wake);
}

// --- game folder ---

std::string LauncherApp::trimmed_game_folder() const {
    return std::string(trim_white_space(game_folder));
}

void LauncherApp::check_game_folder() {
    // The recovery checks the folder when it is done: until then it may be half put back.
    if (recovery_task) return;
    const auto result = vortelin::check_game_folder(game_folder, services_.game_server_address);
    game_version = result.version;
    game_check = result.check;
    checked_folder_ = game_folder;
    // ~/.steam/steam/... and ~/.local/share/Steam/... are one copy: Play compares resolved folders too.
    checked_identity_ = folder_identity(game_folder);
    safety_net.folder_checked(trimmed_game_folder(), game_check);
}

void LauncherApp::apply_region(bool install) {
    apply_region_to(game_folder, game_version, install);
}

void LauncherApp::apply_region_to(const std::string& folder, std::optional<GameVersion> version, bool install,
                                  const FolderLock* held) {
    std::optional<FolderLock> lock;
    if (!held) {
        // Short file work on this thread, so the lock is tried, not waited for.
        auto taken = lock_recovered(path_from_utf8(trim_white_space(folder)), nullptr);
        if (!taken) {
            status = StatusLine::error(std::move(taken.error()));
            return;
        }
        lock = std::move(*taken);
    }
    const auto clock = services_.clock_seconds ? services_.clock_seconds() : 0;
    auto result =
        vortelin::apply_region(folder, RegionChange{version, install, services_.game_server_address, clock});
    if (!result) {
        status = StatusLine::error(std::move(result.error()));
        return;
    }
    check_game_folder();
    status = StatusLine::ok(std::move(*result));
}

bool LauncherApp::pick_game_folder() {
    if (!services_.pick_folder) return false;
    std::optional<std::filesystem::path> start;
    if (const auto trimmed = trimmed_game_folder();
        !trimmed.empty() && folder_exists(path_from_utf8(trimmed))) {
        start = path_from_utf8(trimmed);
    }
    auto chosen = services_.pick_folder(start);
    if (!chosen) return false;
    game_folder = std::move(*chosen);
    save_settings(services_.config_folder, game_folder);
    game_check = GameCheck::NotChecked;
    status.reset();
    return true;
}

void LauncherApp::browse_region_folder() {
    pick_game_folder();
}

void LauncherApp::edit_mods_folder() {
    save_settings(services_.config_folder, game_folder);
    check_game_folder();
}

void LauncherApp::browse_mods_folder(bool edited_this_frame) {
    pick_game_folder();
    if (edited_this_frame) save_settings(services_.config_folder, game_folder);
    check_game_folder();
}

StateLook LauncherApp::folder_state_line(bool mods_variant) const {
    // A folder typed since the last check reads "Not checked yet" until it is checked.
    const auto check = current_check();
    return mods_variant ? mods_state_look(check, current_version()) : state_look(check);
}

GameCheck LauncherApp::current_check() const {
    return game_folder == checked_folder_ ? game_check : GameCheck::NotChecked;
}

std::optional<GameVersion> LauncherApp::current_version() const {
    return game_folder == checked_folder_ ? game_version : std::nullopt;
}

std::vector<FoundGame> LauncherApp::offered_games() const {
    if (!found_games || current_check() != GameCheck::ExeMissing) return {};
    return found_games->games;
}

void LauncherApp::choose_found_game(const FoundGame& game) {
    // As Browse in the Mods tab: the choice is saved and checked at once.
    game_folder = game.folder;
    save_settings(services_.config_folder, game_folder);
    check_game_folder();
    status.reset();
}

// --- Region tab ---

ButtonLook LauncherApp::region_main_button() const {
    const auto check = current_check();
    const bool installed = check == GameCheck::RegionInstalled;
    if (plugin_task) return {"Downloading...", installed ? palette::kRed : palette::kGreen, false};
    if (installed) return {"Remove region", palette::kRed, !recovery_task};
    return {"Install region", palette::kGreen, check == GameCheck::ReadyToInstall && !recovery_task};
}

ButtonLook LauncherApp::check_button() const {
    if (check_requested_at) return {"Checking...", {}, false};
    return {"Check game", {}, true};
}

void LauncherApp::press_region_main_button(GameCheck check_when_drawn) {
    if (recovery_task) return;
    if (!game_version) {
        status = StatusLine::error("Unsupported Among Us version");
        return;
    }
    if (refused_while_running(trimmed_game_folder())) return;
    if (check_when_drawn == GameCheck::RegionInstalled) {
        apply_region(false);
        return;
    }
    // The job carries the folder and version it was started for: the result is written there, even
    // if the player types another folder meanwhile.
    plugin_task = spawn_task<PluginDownload>(
        [job = services_.jobs.fetch_plugins, folder = path_from_utf8(trimmed_game_folder()),
         version = std::string(version_text(*game_version))](JobControl& control) {
            return job(folder, version, control);
        },
        services_.wake);
    status = StatusLine::working("Downloading plugins...");
}

void LauncherApp::press_check_game(double now) {
    check_requested_at = now;
    status.reset();
}

const std::vector<FoundGame>& LauncherApp::found_list() const {
    static const std::vector<FoundGame> kNone;
    return found_games ? found_games->games : kNone;
}

void LauncherApp::start_game(const PlayDecision& decision) {
    if (decision.route == PlayRoute::Disabled) return;
    const bool started = services_.start_play && services_.start_play(decision);
    if (!started) {
        status = StatusLine::error("Could not start Among Us");
        return;
    }
    switch (decision.route) {
        case PlayRoute::Steam:
            status = StatusLine::ok("Starting Among Us through Steam...");
            break;
        case PlayRoute::Epic:
            status = StatusLine::ok("Starting Among Us through the Epic Games Launcher...");
            break;
        default:
            status = StatusLine::ok("Starting Among Us...");
            break;
    }
}

std::string_view LauncherApp::play_folder() const {
    const auto& found = found_list();
    std::string_view folder = game_folder;
    if (found_games && game_folder == checked_folder_) {
        // The folder typed through a link to a found copy is that copy: use the spelling found.
        for (std::size_t i = 0; i < found.size() && i < found_games->identities.size(); ++i) {
            if (found_games->identities[i] == checked_identity_) folder = found[i].folder;
        }
    }
    return folder;
}

PlayDecision LauncherApp::unless_running(PlayDecision decision, std::string_view identity) const {
    if (decision.route == PlayRoute::Disabled || !runs_from(running_.folders, identity)) return decision;
    return {PlayRoute::Disabled, std::string(kGameAlreadyRunning), {}, {}};
}

bool LauncherApp::refused_while_running(const std::string& folder) {
    if (!services_.running_games) return false;
    // Asked now, not from the last look: the game may have started since.
    running_.folders = running_game_folders(services_.running_games());
    if (!runs_from(running_.folders, folder_identity(folder))) return false;
    status = StatusLine::error(std::string(kCloseTheGameFirst));
    return true;
}

PlayDecision LauncherApp::play_decision() const {
    return unless_running(decide_play(play_folder(), current_check(), found_list(), services_.windows),
                          checked_identity_);
}

std::optional<LaunchOptionHint> LauncherApp::launch_option_hint() const {
    if (!wants_launch_option_hint(play_folder(), current_check(), found_list(), services_.windows)) {
        return std::nullopt;
    }
    return LaunchOptionHint{"Steam launch option for the mods:", std::string(kModLoaderLaunchOption)};
}

void LauncherApp::launch_option_copied() {
    status = StatusLine::ok("Launch option copied: paste it in Steam, Among Us > Properties");
}

ButtonLook LauncherApp::play_button() const {
    return {"Play", palette::kBlue, play_decision().route != PlayRoute::Disabled};
}

void LauncherApp::press_play() {
    start_game(play_decision());
}

// --- account area ---

AccountArea LauncherApp::account_area() const {
    AccountArea area;
    area.signed_in = session.has_value();
    area.sign_in_text = sign_in_task ? "Waiting..." : "Sign in with Discord";
    area.sign_in_enabled = !sign_in_task;
    if (session) area.user_label = "@" + session->user;
    // A catalog that keeps the player waiting can be given up: Refresh turns into Cancel meanwhile.
    const bool cancelling = catalog_task && catalog_task->control().cancel_requested();
    area.refresh_text = cancelling ? "Cancelling..." : catalog_task ? "Cancel" : "Refresh";
    area.refresh_enabled = !cancelling;
    return area;
}

void LauncherApp::press_sign_in() {
    if (sign_in_task) return;  // a second listener on the callback port cannot exist
    sign_in_task =
        spawn_task<SignedIn>([job = services_.jobs.sign_in](JobControl&) { return job(); }, services_.wake);
    status = StatusLine::working("Complete the login in your browser");
}

void LauncherApp::press_sign_out() {
    delete_session(services_.config_folder);
    session.reset();
    session_unconfirmed = false;
    catalog_mods.reset();
    catalog_failure.reset();
    status.reset();
}

void LauncherApp::press_refresh() {
    if (catalog_task) {
        catalog_task->cancel();
        return;
    }
    if (!session) return;
    start_catalog_fetch(session->token, true);
    catalog_mods.reset();
    status = StatusLine::working(std::string(kCheckingRoles));
}

// --- Mods tab ---

CatalogArea LauncherApp::catalog_area() const {
    if (catalog_task) return CatalogArea::Loading;
    if (!catalog_mods) return CatalogArea::NotAvailable;
    if (catalog_mods->empty()) return CatalogArea::Empty;
    return CatalogArea::List;
}

std::string LauncherApp::catalog_area_text() const {
    switch (catalog_area()) {
        case CatalogArea::Loading:
            return "Loading catalog...";
        case CatalogArea::NotAvailable:
            return "Catalog not available.";
        case CatalogArea::Empty:
            return session ? "No mods for your Discord roles. Just got a role? Sign out and back in."
                           : "Sign in with Discord to see the mods you can install.";
        case CatalogArea::List:
            return {};
    }
    return {};
}

std::shared_ptr<const InstalledMods> LauncherApp::installed_mods() {
    if (installed_.folder != game_folder) refresh_installed_mods();
    return installed_.mods;
}

void LauncherApp::refresh_installed_mods() {
    static const std::vector<CatalogMod> kNoMods;
    // Read once the recovery is done: until then the record may not match the files.
    if (recovery_task) return;
    const auto folder = path_from_utf8(trimmed_game_folder());
    installed_.folder = game_folder;
    installed_.record = stamp_of(installed_record_path(folder));
    installed_.versions = stamp_of(mod_versions_path(folder));
    installed_.mods = std::make_shared<const InstalledMods>(read_installed_mods(
        game_folder, catalog_mods ? *catalog_mods : kNoMods, catalog_games, services_.game_server_address));
}

ModRowLook LauncherApp::mod_row(const CatalogMod& mod, const InstalledMods& installed) const {
    ModRowLook row;
    row.installed = installed.ids.contains(mod.id);
    const bool any_job = mod_task.has_value();
    const bool working = any_job && mod_task->id == mod.id;
    row.working = working;
    const auto version = current_version();
    const bool compatible = version && lists(mod.game_versions, version_text(*version));
    if (!compatible) row.game_package = game_package_for(mod, catalog_games);
    if (row.installed) {
        row.old_version = outdated_version(mod, true, installed.versions);
        // An update that does not fit the folder's game any more is not offered as one click.
        row.update_enabled = row.old_version && !any_job && compatible;
    } else if (row.game_package && !working) {
        if (const auto copy = installed.copies.find(mod.id); copy != installed.copies.end()) {
            row.copy = copy->second;
        }
    }

    if (working) {
        row.label = "Working...";
    } else if (row.installed) {
        row.label = "Remove";
    } else if (row.copy) {
        row.label = "Play";
    } else if (compatible) {
        row.label = "Install";
    } else if (row.game_package) {
        row.label = "Install + game";
    } else {
        row.label = "Not this folder";
    }

    if (row.copy) {
        const auto decision =
            unless_running(decide_play(row.copy->folder, row.copy->check, found_list(), services_.windows),
                           folder_key(row.copy->folder, services_.windows));
        row.enabled = decision.route != PlayRoute::Disabled;
        row.play_reason = decision.reason;
        row.fill = palette::kBlue;
        return row;
    }
    if (recovery_task || safety_net.checking()) {
        row.enabled = false;
        row.update_enabled = false;
    } else if (row.installed || any_job) {
        row.enabled = !any_job;
    } else if (compatible) {
        const auto check = current_check();
        row.enabled = check == GameCheck::ReadyToInstall || check == GameCheck::RegionInstalled;
    } else {
        row.enabled = row.game_package.has_value();
    }
    row.fill = row.installed ? palette::kRed : palette::kGreen;
    return row;
}

void LauncherApp::press_mod_button(const CatalogMod& mod, const InstalledMods& installed) {
    const auto row = mod_row(mod, installed);
    if (!row.enabled) return;
    if (row.copy) {
        start_game(decide_play(row.copy->folder, row.copy->check, found_list(), services_.windows));
        return;
    }
    ModJob job{mod, row.game_package, trimmed_game_folder(),
               session ? std::optional(session->token) : std::nullopt, row.installed};
    // "Install + game" changes only its game copy's folder.
    auto changed = path_from_utf8(job.folder);
    if (job.game && !job.remove)
        changed /= path_from_utf8(package_folder_name(job.game->version, mod.name, mod.version));
    if (refused_while_running(utf8_from_path(changed))) return;
    start_mod_job(mod, std::move(job));
}

void LauncherApp::press_mod_update(const CatalogMod& mod, const InstalledMods& installed) {
    const auto row = mod_row(mod, installed);
    if (!row.update_enabled) return;
    ModJob job{mod, std::nullopt, trimmed_game_folder(),
               session ? std::optional(session->token) : std::nullopt};
    job.update = true;
    if (refused_while_running(job.folder)) return;
    start_mod_job(mod, std::move(job));
}

void LauncherApp::press_open_copy(const CatalogMod& mod, const InstalledMods& installed) {
    const auto row = mod_row(mod, installed);
    if (!row.copy || !services_.show_file) return;
    services_.show_file(path_from_utf8(row.copy->folder) / "Among Us.exe");
}

void LauncherApp::start_mod_job(const CatalogMod& mod, ModJob job) {
    job.download_cache = services_.download_cache;
    mod_task = ModTask{mod.id, spawn_task<ModJobDone>([run = services_.jobs.mod_job, job = std::move(job)](
                                                          JobControl& control) { return run(job, control); },
                                                      services_.wake)};
    status.reset();
}

// --- safety net ---

SafetyButton LauncherApp::mods_toggle() const {
    return safety_net.mods_toggle(current_check(), folder_busy());
}

bool LauncherApp::shows_mods_off() const {
    return current_check() != GameCheck::NotChecked && safety_net.mods_off();
}

void LauncherApp::press_mods_toggle() {
    if (!mods_toggle().enabled) return;
    status = safety_net.press_mods_toggle();
}

SafetyButton LauncherApp::check_files_button() {
    return safety_net.check_button(folder_busy(), !installed_mods()->ids.empty());
}

SafetyButton LauncherApp::repair_button(const CatalogMod& mod, const InstalledMods& installed) const {
    const auto row = mod_row(mod, installed);
    return safety_net.repair_button(mod.id, folder_busy(), row.old_version.has_value());
}

void LauncherApp::press_repair(const CatalogMod& mod, const InstalledMods& installed) {
    if (!repair_button(mod, installed).enabled) return;
    ModJob job{mod, std::nullopt, trimmed_game_folder(),
               session ? std::optional(session->token) : std::nullopt};
    job.repair = true;
    if (refused_while_running(job.folder)) return;
    start_mod_job(mod, std::move(job));
}

// --- update card ---

const LauncherRelease* LauncherApp::update_card_release() const {
    if (available_release) return &*available_release;
    if (release_in_download && release_download_task) return &*release_in_download;
    return nullptr;
}

void LauncherApp::press_update() {
    if (!available_release) return;
    const auto folder = services_.update_folder ? services_.update_folder() : std::filesystem::path(".");
    auto release = std::move(*available_release);
    available_release.reset();
    release_in_download = release;
    release_download_task =
        spawn_task<std::string>([job = services_.jobs.download_release, release = std::move(release),
                                 folder](JobControl& control) { return job(release, folder, control); },
                                services_.wake);
    status.reset();
}

std::optional<UpdateHandOff> LauncherApp::update_hand_off() const {
    if (!saved_update) return std::nullopt;
    const auto path = path_from_utf8(saved_update->path);
    UpdateHandOff hand_off{"Version " + saved_update->version + " is ready: close this launcher and start " +
                               utf8_from_path(path.filename()),
                           "Saved in " + utf8_from_path(path.parent_path()), std::nullopt};
    if (services_.windows) hand_off.start_text = "Start " + saved_update->version + " and close this one";
    return hand_off;
}

void LauncherApp::press_start_update() {
    if (!saved_update || !services_.windows) return;
    const auto path = path_from_utf8(saved_update->path);
    if (!services_.start_update || !services_.start_update(path)) {
        status = StatusLine::error("could not start " + saved_update->path);
        return;
    }
    handed_over_ = true;
}

// --- running jobs ---

std::optional<JobView> LauncherApp::plugin_job_view() const {
    if (!plugin_task) return std::nullopt;
    return job_view(plugin_task->control());
}

std::optional<JobView> LauncherApp::update_job_view() const {
    if (!release_download_task) return std::nullopt;
    return job_view(release_download_task->control());
}

std::optional<JobView> LauncherApp::mod_job_view() const {
    if (!mod_task) return std::nullopt;
    return job_view(mod_task->receiver.control());
}

void LauncherApp::cancel_plugins() {
    if (plugin_task) plugin_task->cancel();
}

void LauncherApp::cancel_update() {
    if (release_download_task) release_download_task->cancel();
}

void LauncherApp::cancel_mod_job() {
    if (mod_task) mod_task->receiver.cancel();
}

// --- results ---

void LauncherApp::on_release_checked(Outcome<std::optional<LauncherRelease>> message) {
    // A failed check is simply no release: the card stays away.
    available_release = message ? std::move(*message) : std::nullopt;
}

void LauncherApp::on_release_downloaded(Outcome<std::string> message) {
    auto release = std::exchange(release_in_download, std::nullopt);
    if (!message) {
        status = StatusLine::error(std::move(message.error()));
        return;
    }
    status = StatusLine::ok("Saved to " + *message);
    saved_update = SavedUpdate{release ? release->version : std::string(), *message};
    // Where the card can start the new version, that is the one thing to do; elsewhere the file
    // manager shows where it went.
    if (!services_.windows && services_.show_file) services_.show_file(path_from_utf8(*message));
}

void LauncherApp::on_plugins(Outcome<PluginDownload> message) {
    if (!message) {
        status = StatusLine::error(std::move(message.error()));
        return;
    }
    // The game may have been started while the plugins downloaded.
    if (refused_while_running(utf8_from_path(message->folder))) return;
    if (auto written = write_plugins(*message); !written) {
        status = StatusLine::error(std::move(written.error()));
        return;
    }
    // Still under the lock the download took: no other launcher comes between plugins and region.
    apply_region_to(utf8_from_path(message->folder), version_from_text(message->version), true,
                    message->lock ? &*message->lock : nullptr);
}

void LauncherApp::on_catalog(CatalogOutcome message) {
    if (message) {
        session_unconfirmed = false;
        catalog_mods = std::move(message->mods);
        catalog_games = std::move(message->games);
        catalog_failure.reset();
        if (status == StatusLine::working(std::string(kCheckingRoles))) status.reset();
        installed_.folder.reset();  // the game copies to look for come from the catalog: read again
        return;
    }
    auto& failure = message.error();
    if (session_unconfirmed && !keeps_session(failure.kind)) {
        // The token restored from disk was not accepted: end that session and look again as a guest.
        delete_session(services_.config_folder);
        session.reset();
        session_unconfirmed = false;
        status = StatusLine::error("Session expired, sign in again");
        start_catalog_fetch(std::nullopt, false);
        return;
    }
    // No answer, or a server in trouble: the session stays (still unconfirmed) and the player is told.
    catalog_failure = failure.text;
    status = StatusLine::error(std::move(failure.text));
}

void LauncherApp::on_sign_in(Outcome<SignedIn> message) {
    if (!message) {
        status = StatusLine::error(std::move(message.error()));
        return;
    }
    status = StatusLine::ok("Signed in as " + message->user);
    session = Session{message->user, message->token};
    save_session(services_.config_folder, *session);
    session_unconfirmed = false;
    catalog_mods.reset();
    start_catalog_fetch(message->token, false);
}

void LauncherApp::on_recovered(Outcome<Recovered> message) {
    check_game_folder();
    installed_.folder.reset();
    if (!message || !message->did_something()) return;
    status = message->failure ? StatusLine::error(message->text()) : StatusLine::ok(message->text());
}

void LauncherApp::on_mod_job(const std::string& id, Outcome<ModJobDone> message) {
    check_game_folder();
    // Read again when next shown: the job changed the record (or may have, when it failed late).
    installed_.folder.reset();
    safety_net.forget_results();
    if (!message) {
        status = StatusLine::error(std::move(message.error()));
        return;
    }
    if (const auto* installed = std::get_if<ModInstalled>(&*message)) {
        status = StatusLine::ok(installed_text(id, *installed));
    } else {
        const auto& removed = std::get<ModRemoved>(*message);
        auto text = id + ": " + removed.text;
        status = removed.complete ? StatusLine::ok(std::move(text)) : StatusLine::error(std::move(text));
    }
}

}  // namespace vortelin
