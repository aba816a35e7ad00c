#include "app/update_model.hpp"

#include <filesystem>
#include <utility>

#include "support/files.hpp"
#include "update/in_place_update.hpp"

namespace vortelin {

UpdateModel::UpdateModel(const Services& services, JobQueue& jobs, std::optional<StatusLine>& status)
    : services_(services), jobs_(jobs), status_(status) {}

void UpdateModel::start_release_check() {
    check_job_ = jobs_.start<std::optional<LauncherRelease>>(
        {"release-check"},
        [job = services_.jobs.check_release](JobControl&) -> Outcome<std::optional<LauncherRelease>> {
            return job();
        },
        [this](Outcome<std::optional<LauncherRelease>> message) {
            check_job_.reset();
            on_release_checked(std::move(message));
        });
}

const LauncherRelease* UpdateModel::card_release() const {
    if (available_) return &*available_;
    if (in_download_ && download_job_) return &*in_download_;
    return nullptr;
}

void UpdateModel::press_update() {
    if (!available_) return;
    const auto folder = services_.update_folder ? services_.update_folder() : std::filesystem::path(".");
    auto release = std::move(*available_);
    available_.reset();
    in_download_ = release;
    download_job_ = jobs_.start<std::string>(
        {"release-download"},
        [job = services_.jobs.download_release, release = std::move(release), folder](JobControl& control) {
            return job(release, folder, control);
        },
        [this](Outcome<std::string> message) {
            download_job_.reset();
            on_release_downloaded(std::move(message));
        });
    status_.reset();
}

std::optional<UpdateHandOff> UpdateModel::hand_off() const {
    if (!saved_) return std::nullopt;
    const auto path = path_from_utf8(saved_->path);
    const auto file = utf8_from_path(path.filename());
    // Elsewhere than on Windows the saved launcher is not a program to start here.
    UpdateHandOff hand_off{
        services_.windows
            ? "Version " + saved_->version + " is ready: close this launcher and start " + file
            : "Version " + saved_->version + " is downloaded: " + file + " is the launcher for Windows",
        "Saved in " + utf8_from_path(path.parent_path()), std::nullopt};
    if (services_.windows && services_.running_program) {
        hand_off.text = "Version " + saved_->version + " is ready";
        hand_off.start_text = restart_job_ ? "Restarting..." : "Restart to update";
    } else if (services_.windows) {
        hand_off.start_text = "Start " + saved_->version + " and close this one";
    }
    return hand_off;
}

void UpdateModel::press_start_update() {
    if (!saved_ || !services_.windows || restart_job_) return;
    const auto path = path_from_utf8(saved_->path);
    if (!services_.running_program) {
        if (!services_.start_update || !services_.start_update(path, {})) {
            status_ = StatusLine::error("could not start " + saved_->path);
            return;
        }
        handed_over_ = true;
        return;
    }
    const auto marker = hand_off_marker();
    restart_job_ = jobs_.start<RestartOutcome>(
        {"restart-update"},
        [running = *services_.running_program, saved = path, marker, version = saved_->version,
         start = services_.start_update, reclaim = services_.reclaim_instance,
         bound = services_.update_start_bound](JobControl& control) {
            const StartProgram starter = [&start](const std::filesystem::path& program,
                                                  const std::vector<std::string>& arguments) {
                return start ? start(program, arguments) : std::nullopt;
            };
            auto restarted = restart_into_update(running, saved, marker, version, starter, bound, &control);
            if (restarted) return Outcome<RestartOutcome>(RestartOutcome{});
            // Put back, this launcher runs on: a later start must hand over to it, not run beside it.
            if (reclaim) reclaim();
            std::error_code ignored;
            return Outcome<RestartOutcome>(
                RestartOutcome{std::move(restarted.error()), std::filesystem::exists(saved, ignored)});
        },
        [this](Outcome<RestartOutcome> message) {
            restart_job_.reset();
            on_restarted(message ? std::move(*message) : RestartOutcome{std::move(message.error())});
        });
}

std::filesystem::path UpdateModel::hand_off_marker() const {
    const auto folder = services_.config_folder ? *services_.config_folder
                                                : services_.running_program.value_or("").parent_path();
    return folder / path_from_utf8(kHandOffMarker);
}

void UpdateModel::finish_update_after_first_frame() {
    if (!services_.finishing_update || !services_.running_program || finish_job_) return;
    finish_job_ = jobs_.start<bool>(
        {"finish-update"},
        [program = *services_.running_program, marker = hand_off_marker()](JobControl&) {
            return Outcome<bool>(finish_update(program, marker, std::chrono::seconds(60)));
        },
        [this](Outcome<bool> message) {
            finish_job_.reset();
            if (message && *message) {
                status_ = StatusLine::ok("Updated to version " + std::string(kRunningVersion));
                return;
            }
            // The older launcher gave up on this one and put itself back: it is the one that runs.
            handed_over_ = true;
        });
}

void UpdateModel::on_restarted(RestartOutcome message) {
    if (!message.failure) {
        handed_over_ = true;
        return;
    }
    status_ = StatusLine::error(std::move(*message.failure));
    // Taken out after it failed to start: the card offers the release again.
    if (!message.saved_kept) saved_.reset();
}

std::optional<JobView> UpdateModel::job_view() const {
    if (!download_job_) return std::nullopt;
    return vortelin::job_view(download_job_->control());
}

void UpdateModel::cancel() {
    if (download_job_) download_job_->cancel();
}

void UpdateModel::on_release_checked(Outcome<std::optional<LauncherRelease>> message) {
    // A failed check is simply no release: the card stays away.
    available_ = message ? std::move(*message) : std::nullopt;
}

void UpdateModel::on_release_downloaded(Outcome<std::string> message) {
    auto release = std::exchange(in_download_, std::nullopt);
    if (!message) {
        // The card comes back, so that the download can be tried again (a failed check, a lost
        // connection, a cancel).
        available_ = std::move(release);
        status_ = StatusLine::error(std::move(message.error()));
        return;
    }
    // The card says where the file went; the status line would say it a second time.
    status_.reset();
    saved_ = SavedUpdate{release ? release->version : std::string(), *message};
    // Where the card can start the new version, that is the one thing to do; elsewhere the file
    // manager shows where it went.
    if (!services_.windows && services_.show_file) {
        // Only a courtesy: the card says where the file is, whatever the file manager answers.
        show_job_ = jobs_.start<bool>(
            {"show-update"},
            [show = services_.show_file, file = path_from_utf8(*message)](JobControl&) -> Outcome<bool> {
                (void)show(file);
                return true;
            },
            [this](Outcome<bool>) { show_job_.reset(); });
    }
}

}  // namespace vortelin
