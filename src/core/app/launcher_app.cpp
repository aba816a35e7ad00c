#include "app/launcher_app.hpp"

#include <chrono>
#include <thread>
#include <utility>

#include "install/staging.hpp"
#include "support/log.hpp"

namespace vortelin {
namespace {

constexpr auto kStagingRemovalWait = std::chrono::seconds(10);

}  // namespace

LauncherApp::LauncherApp(Services services)
    : services_(std::move(services)),
      jobs_(services_.wake),
      folder_(services_, [this] { mods_.folder_checked(); }),
      found_(services_, jobs_),
      folder_row_(services_, status_, folder_, found_),
      play_(services_, jobs_, status_, folder_, found_),
      region_(services_, jobs_, status_, folder_, play_, [this] { return mods_.changing_folder(); }),
      account_(services_, jobs_, status_, [this] { mods_.catalog_arrived(); }),
      mods_(services_, jobs_, status_, {folder_, found_, play_, region_, account_}),
      sets_(services_, jobs_, status_, {folder_, play_, region_, account_, mods_}),
      update_(services_, jobs_, status_),
      report_(services_, jobs_, status_) {
    // A few small files: the first frame already shows whether the region is installed. An install
    // cut off at the last run is finished or undone first; its end checks the folder.
    play_.set_mod_names([this](const std::string& id) -> std::optional<std::string> {
        if (const auto& mods = account_.catalog_mods()) {
            for (const auto& mod : *mods) {
                if (mod.id == id) return mod.name;
            }
        }
        // Without a catalog (the Mods tab not opened yet, the server down), as the last one named it.
        return mods_.known_name(id);
    });
    if (!mods_.recover_interrupted()) folder_.check_game_folder();
    update_.start_release_check();
    found_.start_search();
}

// --- frame work ---

LauncherApp::Tick LauncherApp::tick(double now) {
    Tick done;
    done.results = jobs_.drain() > 0;
    done.changed = folder_row_.run_delayed_check(now);
    done.changed = look_at_installed_files(now) || done.changed;
    done.changed = play_.look_at_running_games(now) || done.changed;
    log_status_change();
    for (const auto& moment : {folder_row_.check_due(), installed_look_due(), play_.running_look_due()}) {
        if (moment) done.due.push_back(*moment);
    }
    return done;
}

void LauncherApp::poll_tasks() {
    jobs_.drain();
    log_status_change();
}

void LauncherApp::log_status_change() {
    if (status_ == logged_status_) return;
    logged_status_ = status_;
    if (!status_ || status_->text.empty()) return;
    log_line(status_->kind == StatusKind::Error ? "failure" : "status", status_->text);
}

bool LauncherApp::look_at_installed_files(double now) {
    // The set's line (both tabs) is planned from the installed mods: they are read here, before the
    // frame draws, whenever the folder or a job changed them.
    const bool read = sets_.shown() && mods_.read_installed_if_stale();
    if (tab_ != Tab::Mods && !sets_.shown()) return read;
    return mods_.look_at_installed_files(now) || read;
}

LauncherApp::Pending LauncherApp::pending() const {
    const auto jobs = jobs_.pending();
    return {jobs.jobs, jobs.result_waiting, jobs.progress != drawn_progress_, jobs.workers};
}

std::optional<double> LauncherApp::installed_look_due() const {
    if (sets_.shown() && mods_.installed_stale()) return 0.0;
    if (tab_ != Tab::Mods && !sets_.shown()) return std::nullopt;
    return mods_.installed_look_due();
}

void LauncherApp::frame_drawn() {
    // The presses of the frame just drawn wrote theirs.
    log_status_change();
    drawn_progress_ = jobs_.pending().progress;
}

std::optional<StatusLine> LauncherApp::mods_status() const {
    const auto& failure = account_.catalog_failure();
    if (status_ && failure && account_.catalog_area() == CatalogArea::NotAvailable &&
        status_->text == *failure)
        return std::nullopt;
    return status_;
}

// --- the line naming the mod behind a game's errors ---

const CatalogMod* LauncherApp::blamed_catalog_mod() const {
    const auto& run = play_.last_game_run();
    const auto& mods = account_.catalog_mods();
    if (!run || !run->blame || !run->blame->mod || !mods || run->folder != folder_.trimmed()) return nullptr;
    for (const auto& mod : *mods) {
        if (mod.id == *run->blame->mod) return &mod;
    }
    return nullptr;
}

std::optional<GameErrorsOffer> LauncherApp::game_errors_offer() const {
    const auto& line = play_.game_errors_status();
    if (!line || status_ != line) return std::nullopt;
    GameErrorsOffer offer;
    offer.copy_report_enabled = !report_.copying();
    const auto& run = play_.last_game_run();
    // Roll back needs the catalog's entry, as the mod's row does.
    if (run->roll_back_to && blamed_catalog_mod()) {
        offer.roll_back = "Roll back to " + *run->roll_back_to;
        offer.roll_back_enabled = !mods_.changing_folder() && !region_.busy();
    }
    return offer;
}

void LauncherApp::press_game_errors_roll_back() {
    const auto offer = game_errors_offer();
    const auto* mod = blamed_catalog_mod();
    if (!offer || !offer->roll_back || !offer->roll_back_enabled || !mod) return;
    // Decided again as the row decides it, on the folder's files as they are now.
    const auto installed = mods_.installed_mods();
    if (!mods_.mod_row(*mod, *installed).roll_back_to) {
        status_ =
            StatusLine::error("could not roll back " + mod->name + ": its earlier version is no longer kept");
        return;
    }
    mods_.press_roll_back(*mod, *installed);
}

// --- the window's own state ---

void LauncherApp::click_tab(Tab clicked) {
    tab_ = clicked;
    status_.reset();
    if (clicked == Tab::Mods) account_.catalog_wanted();
}

// --- closing ---

void LauncherApp::press_start_update() {
    if (!update_.has_saved_update() || update_.restarting()) return;
    folder_.keep_typed_text();
    update_.press_start_update();
}

void LauncherApp::request_close() {
    close_requested_ = true;
    // Downloads and unpacking are abandoned (their staging folders go at the next job or start);
    // a job that must finish has begun before this cancel, or will not begin.
    jobs_.cancel_all();
}

bool LauncherApp::ready_to_close() const {
    return close_requested_ && !jobs_.pending().must_finish;
}

CloseButtonLook LauncherApp::close_button() const {
    if (close_requested_) return {true, "Closing once the files are in place..."};
    if (jobs_.pending().must_finish) return {false, "Closing waits until the files are in place"};
    return {};
}

void LauncherApp::end_jobs_at_exit() {
    jobs_.end_at_exit();
    // A cancelled job's staging folder, and the folders it made for it, go in the background: the
    // exit lets that finish, for a while, so no empty game copy's folder is left. What is still
    // there after that goes at the next job on the folder or the next start.
    const auto deadline = std::chrono::steady_clock::now() + kStagingRemovalWait;
    while (StagingFolder::removals_in_flight() > 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace vortelin
