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
    const bool held = folder_.held_for_recovery();
    if (plugin_job_) return {"Downloading...", installed ? palette::kRed : palette::kGreen, false};
    if (installed) return {"Remove region", palette::kRed, !held};
    return {"Install region", palette::kGreen,
            check == GameCheck::ReadyToInstall && !held && !folder_.interrupted_install()};
}

void RegionModel::press_main_button(GameCheck check_when_drawn) {
    if (folder_.held_for_recovery()) return;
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
    apply_region_to(folder_.text(), folder_.last_version(), install);
}

void RegionModel::apply_region_to(const std::string& folder, std::optional<GameVersion> version, bool install,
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
    folder_.check_game_folder();
    status_ = StatusLine::ok(with_notes(std::move(*result), notes));
}

std::optional<JobView> RegionModel::plugin_job_view() const {
    if (!plugin_job_) return std::nullopt;
    return job_view(plugin_job_->control());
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
    if (auto written = write_plugins(*message); !written) {
        status_ = StatusLine::error(std::move(written.error()));
        return;
    }
    // Still under the lock the download took: no other launcher comes between plugins and region.
    apply_region_to(utf8_from_path(message->folder), version_from_text(message->version), true,
                    message->lock ? &*message->lock : nullptr, std::move(message->notes));
}

}  // namespace vortelin
