#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "game/game_finder.hpp"
#include "game/play.hpp"
#include "install/recovery.hpp"
#include "mods/mod_job.hpp"
#include "mods/plugins.hpp"
#include "mods/set_job.hpp"
#include "server/catalog.hpp"
#include "server/sign_in.hpp"
#include "store/store.hpp"
#include "support/outcome.hpp"
#include "update/release.hpp"

namespace vortelin {

// The bodies of the background jobs, one member each. Each runs on a worker thread with copies of its
// inputs. Tests hand in their own so the window can be driven without a network.
// The three long jobs (launcher download, plugins, mod jobs) report progress and look for a cancel
// through their JobControl.
struct Jobs {
    std::function<std::optional<LauncherRelease>()> check_release;
    std::function<Outcome<std::string>(LauncherRelease, std::filesystem::path folder, JobControl&)>
        download_release;
    std::function<Outcome<PluginDownload>(std::filesystem::path folder, std::string version, JobControl&)>
        fetch_plugins;
    std::function<CatalogOutcome(std::optional<std::string> token, bool refresh, JobControl&)> fetch_catalog;
    // Hands the login address to login_address (from the worker) as soon as it is known, then waits
    // for the browser's redirect until it comes, the time runs out or a cancel comes.
    std::function<Outcome<SignedIn>(std::function<void(const std::string& url)> login_address, JobControl&)>
        sign_in;
    std::function<Outcome<ModJobDone>(ModJob, JobControl&)> mod_job;
    // "Get ready": brings a folder to a set (see set_job.hpp).
    std::function<Outcome<SetJobDone>(SetJob, JobControl&)> set_job;
    // The copies of the game installed through Steam or the Epic Games launcher.
    std::function<std::vector<FoundGame>()> find_games;
    // Finishes or undoes the installs that ended half way in these folders (at the start).
    std::function<Recovered(std::vector<std::filesystem::path> folders)> recover;
};

// Everything LauncherApp needs from outside itself.
struct Services {
    Jobs jobs;
    ConfigFolder config_folder;
    std::string default_game_folder;
    std::string game_server_address;
    // Native folder picker, modal; given the folder to start in (or none); none when cancelled.
    std::function<std::optional<std::string>(std::optional<std::filesystem::path> start)> pick_folder;
    // Shows a file in the file manager and waits for its answer (a few seconds at most: a job's
    // work); fails with what the system said.
    std::function<Outcome<void>(const std::filesystem::path& file)> show_file;
    std::function<std::filesystem::path()> update_folder;
    // Starts a launcher update with these arguments; none when it could not be started, else what
    // tells whether it has ended since (empty where that cannot be told).
    std::function<std::optional<std::function<bool()>>(const std::filesystem::path& program,
                                                       const std::vector<std::string>& arguments)>
        start_update;
    // After an update started in place did not take over: this launcher is the one running for its
    // settings again (start_update let go of that, so the new version could be it). A job's work: it
    // may wait a few seconds for that version to end.
    std::function<void()> reclaim_instance;
    // The running launcher's own file, which a saved update replaces in place (Windows); none: the
    // saved file is started from where it is.
    std::optional<std::filesystem::path> running_program;
    // This launcher was started by an older one that replaced itself with it: it announces its first
    // frame, and removes the old file.
    bool finishing_update = false;
    // How long the old launcher waits for the new one's first frame before putting itself back.
    std::chrono::milliseconds update_start_bound{30'000};
    std::function<std::int64_t()> clock_seconds;  // seconds since the Unix epoch, 0 before it
    // Starts the game as Play decided and waits for the system's answer (a job's work); fails with
    // "could not start Among Us through Steam: " and what the system said, or the like.
    std::function<Outcome<void>(const PlayDecision&)> start_play;
    // The program files of the running Among Us processes. Asked on the UI thread before anything
    // changes a game folder, and in the background every few seconds for Play; empty: never asked.
    std::function<std::vector<std::filesystem::path>()> running_games;
    // Play's rules: on Windows a game copy's exe can run directly; and a saved launcher update is
    // started from the update card there (elsewhere it cannot run).
    bool windows = false;
    // Where package downloads wait between attempts, so a broken one continues; none: no cache.
    std::optional<std::filesystem::path> download_cache;
    // Called from any thread when the window should draw: a job's message arrived or its progress
    // moved. The window fills it in; without it the window finds out at its next frame.
    std::function<void()> wake;
};

// What a build trusts: the keys launcher updates must be signed with (none: the published SHA-256
// alone decides), and whether a sign-in callback must bring back the state the launcher sent.
struct Trust {
    ReleaseKeys release_keys;
    bool require_sign_in_state = true;
};

// The real jobs, talking to the community server at base_url; the notes of jobs in flight go into
// the config folder.
Jobs real_jobs(std::string base_url, ConfigFolder config = {}, TransferLimits limits = {}, Trust trust = {});

// The real services: built-in settings, the platform's config folder, picker and file manager.
// pick_folder is left empty here; the window fills it with the native picker.
Services real_services();

}  // namespace vortelin
