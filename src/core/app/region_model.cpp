#include "app/region_model.hpp"

#include <utility>

#include "game/region_config.hpp"
#include "install/recovery.hpp"
#include "support/files.hpp"
#include "support/text.hpp"

namespace vortelin {

ButtonLook RegionModel::main_button() const {
    const auto check = folder_.current_check();
    const bool installed = check == GameCheck::RegionInstalled;
    const bool held = folder_.held_for_recovery() || set_job_ || (folder_busy_ && folder_busy_());
    const auto fill = installed ? palette::kRed : palette::kGreen;
    if (plugin_job_) return {"Downloading...", fill, false};
    if (write_job_) return {"Working...", fill, false};
    if (installed) return {"Remove region", palette::kRed, !held};
    return {"Install region", palette::kGreen,
            check == GameCheck::ReadyToInstall && !held && !folder_.interrupted_install()};
}

void RegionModel::press_main_button(GameCheck check_when_drawn) {
    if (folder_.held_for_recovery() || set_job_ || busy() || (folder_busy_ && folder_busy_())) return;
    const auto version = folder_.last_version();
    if (!version) {
        status_ = StatusLine::error("Unsupported Among Us version");
        return;
    }
    if (play_.refused_while_running(folder_.trimmed())) return;
    if (check_when_drawn == GameCheck::RegionInstalled) {
        apply_region(false);
        return;
    }
    // The job carries the folder and version it was started for: the result is written there, even
    // if the player types another folder meanwhile.
    plugin_job_ = jobs_.start<PluginDownload>(
        {"plugins"},
        [job = services_.jobs.fetch_plugins, folder = path_from_utf8(folder_.trimmed()),
         version = std::string(version_text(*version))](JobControl& control) {
            return job(folder, version, control);
        },
        [this](Outcome<PluginDownload> message) {
            plugin_job_.reset();
            on_plugins(std::move(message));
        });
    status_ = StatusLine::working("Downloading plugins...");
}

void RegionModel::apply_region(bool install) {
    start_write(folder_.text(), folder_.last_version(), install);
}

void RegionModel::start_write(std::string folder, std::optional<GameVersion> version, bool install,
                              std::shared_ptr<PluginDownload> download) {
    const auto clock = services_.clock_seconds ? services_.clock_seconds() : 0;
    // Joined at exit: a short write of the player's files, which closing waits for anyway.
    write_job_ = jobs_.start<std::string>(
        {"region-write", AtExit::Join},
        [folder = std::move(folder),
         change = RegionChange{version, install, services_.game_server_address, clock},
         config = services_.config_folder, download](JobControl& control) -> Outcome<std::string> {
            // The download (with the folder's lock it holds) ends with this body, not with the
            // closure, which may outlive it.
            std::optional<PluginDownload> plugins;
            if (download) plugins = std::move(*download);
            const auto must_finish = MustFinish::begin(&control);
            if (!must_finish) return Failure(std::string(kCancelled));
            std::vector<std::string> notes;
            std::optional<FolderLock> lock;
            if (plugins) {
                // Still under the lock the download took: no other launcher comes between plugins
                // and region.
                VORTELIN_TRY(write_plugins(*plugins));
                notes = plugins->notes;
            } else {
                // Tried, not waited for: a launcher holding the folder is changing it.
                lock = VORTELIN_TRY(
                    lock_recovered(path_from_utf8(trim_white_space(folder)), config, &control, &notes));
            }
            control.begin(JobStage::Moving, "region");
            return with_notes(VORTELIN_TRY(vortelin::apply_region(folder, change)), notes);
        },
        [this](Outcome<std::string> message) {
            write_job_.reset();
            if (!message) {
                status_ = StatusLine::error(std::move(message.error()));
                return;
            }
            folder_.check_game_folder();
            status_ = StatusLine::ok(std::move(*message));
        });
    status_ = StatusLine::working(install ? "Installing the region..." : "Removing the region...");
}

std::optional<JobView> RegionModel::job_view() const {
    if (plugin_job_) return vortelin::job_view(plugin_job_->control());
    if (write_job_) return vortelin::job_view(write_job_->control());
    return std::nullopt;
}

void RegionModel::cancel_plugins() {
    if (plugin_job_) plugin_job_->cancel();
}

void RegionModel::on_plugins(Outcome<PluginDownload> message) {
    if (!message) {
        status_ = StatusLine::error(std::move(message.error()));
        return;
    }
    // The game may have been started while the plugins downloaded.
    if (play_.refused_while_running(utf8_from_path(message->folder))) return;
    auto folder = utf8_from_path(message->folder);
    auto version = version_from_text(message->version);
    start_write(std::move(folder), version, true, std::make_shared<PluginDownload>(std::move(*message)));
}

}  // namespace vortelin
