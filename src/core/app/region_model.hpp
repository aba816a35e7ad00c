#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/button_look.hpp"
#include "app/folder_model.hpp"
#include "app/job_view.hpp"
#include "app/play_model.hpp"
#include "app/services.hpp"
#include "app/status_line.hpp"
#include "tasks/job_queue.hpp"

namespace vortelin {

// The region install: "Install region" downloads the plugins for the folder's game version, then
// a write job puts them in place with the region's config; "Remove region" is a write job that
// takes the config out again. Both run on the job queue: the write takes the folder's lock, which
// first recovers what ended jobs left there.
class RegionModel {
  public:
    // play is asked whether the game runs from the folder before anything changes there;
    // folder_busy says whether another job is changing the folder (the region waits for it).
    RegionModel(const Services& services, JobQueue& jobs, std::optional<StatusLine>& status,
                FolderModel& folder, PlayModel& play, std::function<bool()> folder_busy = {})
        : services_(services),
          jobs_(jobs),
          status_(status),
          folder_(folder),
          play_(play),
          folder_busy_(std::move(folder_busy)) {}

    ButtonLook main_button() const;
    // check_when_drawn: the folder's check as the button showed it.
    void press_main_button(GameCheck check_when_drawn);
    // Starts the write (or removal) of the region's config in the folder as last checked.
    void apply_region(bool install);
    // The plugins' download or the region write, while one runs.
    std::optional<JobView> job_view() const;
    // The plugins download and the region write change the folder: nothing else may meanwhile.
    bool busy() const { return plugin_job_ || write_job_; }
    bool writing() const { return write_job_.has_value(); }
    // While "Get ready" changes the folder the region is left to it.
    void hold_for_set_job(bool held) { set_job_ = held; }
    void cancel_plugins();
    void on_plugins(Outcome<PluginDownload> message);

  private:
    // The region write on a worker, under the folder's lock: the one the download holds (its
    // plugins are written first), or one taken there.
    void start_write(std::string folder, std::optional<GameVersion> version, bool install,
                     std::shared_ptr<PluginDownload> download = nullptr);

    const Services& services_;
    JobQueue& jobs_;
    std::optional<StatusLine>& status_;
    FolderModel& folder_;
    PlayModel& play_;
    std::function<bool()> folder_busy_;
    std::optional<JobHandle> plugin_job_;
    std::optional<JobHandle> write_job_;
    bool set_job_ = false;
};

}  // namespace vortelin
