#pragma once

#include <optional>
#include <string>

#include "app/job_view.hpp"
#include "app/services.hpp"
#include "app/status_line.hpp"
#include "tasks/job_queue.hpp"
#include "update/release.hpp"

namespace vortelin {

// A launcher update this run saved, waiting for the player to start it.
struct SavedUpdate {
    std::string version;
    std::string path;  // the saved file, full path
};

// What the update card says once the update is saved.
struct UpdateHandOff {
    std::string text;   // "Version X is ready: close this launcher and start Vortelin-Launcher-X.exe"
    std::string where;  // "Saved in " and the folder
    // "Start X and close this one", where the saved file can run (Windows); none elsewhere.
    std::optional<std::string> start_text;
};

// How a restart into the saved update ended: handed over, or a failure, after which the saved file
// may be gone (taken out again after it failed to start).
struct RestartOutcome {
    std::optional<std::string> failure;
    bool saved_kept = true;
};

// The launcher's own update: the check for a newer release at the start, its download, the saved
// file, and the hand-off to it. The update card draws its views and calls its actions.
class UpdateModel {
  public:
    // status is the launcher's status line, which this model writes when a download ends.
    UpdateModel(const Services& services, JobQueue& jobs, std::optional<StatusLine>& status);

    // --- views ---
    // The release the card shows: the one on offer, or the one being downloaded.
    const LauncherRelease* card_release() const;
    const std::optional<LauncherRelease>& available_release() const { return available_; }
    bool checking() const { return check_job_.has_value(); }
    // Once the update is saved, the card tells the player how to switch to it.
    std::optional<UpdateHandOff> hand_off() const;
    bool has_saved_update() const { return saved_.has_value(); }
    std::optional<JobView> job_view() const;
    // The saved update was started: the window closes after the frame that set this.
    bool handed_over() const { return handed_over_; }

    // --- actions ---
    void start_release_check();
    void press_update();
    // Starts the saved update and asks the window to close; a start that fails says so instead.
    // Where the launcher replaces itself (Windows), the saved file first takes the running
    // program's place, and this launcher closes once the new one is on screen, or puts itself
    // back when it is not.
    void press_start_update();
    bool restarting() const { return restart_job_.has_value(); }
    // Started by an older launcher that replaced itself with this one: once the first frame is on
    // screen, tells it so and removes its file; when it had given up, this launcher closes.
    void finish_update_after_first_frame();
    void cancel();

    // --- results, as the queue hands them over ---
    void on_release_checked(Outcome<std::optional<LauncherRelease>> message);
    void on_release_downloaded(Outcome<std::string> message);
    void on_restarted(RestartOutcome message);

    // Tests: an update saved by an earlier download.
    void set_saved_update_for_test(SavedUpdate saved) { saved_ = std::move(saved); }

  private:
    std::filesystem::path hand_off_marker() const;

    const Services& services_;
    JobQueue& jobs_;
    std::optional<StatusLine>& status_;
    std::optional<LauncherRelease> available_;
    // The release being downloaded: its card stays, with the download's progress, until it ends.
    std::optional<LauncherRelease> in_download_;
    std::optional<SavedUpdate> saved_;
    std::optional<JobHandle> check_job_;
    std::optional<JobHandle> download_job_;
    std::optional<JobHandle> restart_job_;
    std::optional<JobHandle> finish_job_;
    std::optional<JobHandle> show_job_;
    bool handed_over_ = false;
};

}  // namespace vortelin
