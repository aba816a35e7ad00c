#pragma once

#include <map>
#include <optional>
#include <string>

#include "app/services.hpp"
#include "app/status_line.hpp"
#include "tasks/job_queue.hpp"

namespace vortelin {

// "Copy report" and "Open log folder": the report is read from the folders in the background and
// handed to the drawing, which puts it on the clipboard; the folder is shown in the file manager.
class SupportReport {
  public:
    SupportReport(const Services& services, JobQueue& jobs, std::optional<StatusLine>& status)
        : services_(services), jobs_(jobs), status_(status) {}

    // last_checks: each mod's "Check files" line, where one ran.
    void press_copy(std::string game_folder, std::map<std::string, std::string> last_checks);
    bool copying() const { return copy_job_.has_value(); }
    // The report once it is read, taken once: the drawing puts it on the clipboard.
    std::optional<std::string> take_for_clipboard();

    bool can_open_log_folder() const { return services_.config_folder && services_.show_file && !open_job_; }
    void press_open_log_folder();

  private:
    const Services& services_;
    JobQueue& jobs_;
    std::optional<StatusLine>& status_;
    std::optional<JobHandle> copy_job_;
    std::optional<JobHandle> open_job_;
    std::optional<std::string> ready_;
};

}  // namespace vortelin
