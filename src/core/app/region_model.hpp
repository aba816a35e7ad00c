#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/button_look.hpp"
#include "app/folder_model.hpp"
#include "app/job_view.hpp"
#include "app/play_model.hpp"
#include "app/services.hpp"
#include "app/status_line.hpp"
#include "install/folder_lock.hpp"
#include "tasks/job_queue.hpp"

namespace vortelin {

// The region install: "Install region" downloads the plugins for the folder's game version and
// writes them with the region's config; "Remove region" takes the config out again.
class RegionModel {
  public:
    // play is asked whether the game runs from the folder before anything changes there.
    RegionModel(const Services& services, JobQueue& jobs, std::optional<StatusLine>& status,
                FolderModel& folder, PlayModel& play)
        : services_(services), jobs_(jobs), status_(status), folder_(folder), play_(play) {}

    ButtonLook main_button() const;
    // check_when_drawn: the folder's check as the button showed it.
    void press_main_button(GameCheck check_when_drawn);
    // Writes (or takes out) the region's config in the folder as last checked.
    void apply_region(bool install);
    std::optional<JobView> plugin_job_view() const;
    // The plugins download and the region write change the folder: nothing else may meanwhile.
    bool busy() const { return plugin_job_.has_value(); }
    void cancel_plugins();
    void on_plugins(Outcome<PluginDownload> message);

  private:
    // The region write, under the folder's lock: the one given, or one taken here.
    // notes: what a recovery before it did, for the status line.
    void apply_region_to(const std::string& folder, std::optional<GameVersion> version, bool install,
                         const FolderLock* held = nullptr, std::vector<std::string> notes = {});

    const Services& services_;
    JobQueue& jobs_;
    std::optional<StatusLine>& status_;
    FolderModel& folder_;
    PlayModel& play_;
    std::optional<JobHandle> plugin_job_;
};

}  // namespace vortelin
