/*
 * Makes the support report and shows the log file, both on worker threads, with failures going to
 * the shared status line. A finished report waits in ready_ until the drawing takes it. Each job
 * handle doubles as the mark that its job is running, and the callback clears it.
 */
#include "app/support_report.hpp"

#include <utility>

#include "app/report_facts.hpp"
#include "platform/os.hpp"
#include "support/log.hpp"

namespace vortelin {

void SupportReport::press_copy(std::string game_folder, std::map<std::string, std::string> last_checks) {
    if (copy_job_) return;
    copy_job_ = jobs_.start<std::string>(
        {"report"},
        [folder = std::move(game_folder), checks = std::move(last_checks), config = services_.config_folder,
         server = services_.game_server_address](JobControl&) -> Outcome<std::string> {
            return report_text(read_report_facts(folder, config, server, checks), home_folder_text(),
                               platform::kWindows);
        },
        [this](Outcome<std::string> message) {
            // Cleared before the outcome is looked at, so a failed report can be asked for again.
            copy_job_.reset();
            if (!message) {
                status_ = StatusLine::error("could not make the report: " + message.error());
                return;
            }
            ready_ = std::move(*message);
        });
}

std::optional<std::string> SupportReport::take_for_clipboard() {
    if (!ready_) return std::nullopt;
    // Emptying ready_ hands each report out once, not at every frame.
    auto report = std::exchange(ready_, std::nullopt);
    status_ = StatusLine::ok("Report copied: paste it where the community asks for it");
    return report;
}

void SupportReport::press_open_log_folder() {
    // Also guards the dereference of config_folder below.
    if (!can_open_log_folder()) return;
    open_job_ = jobs_.start<bool>(
        {"open-log-folder"},
        [show = services_.show_file,
         log = *services_.config_folder / kLogFileName](JobControl&) -> Outcome<bool> {
            if (auto shown = show(log); !shown) return Failure(std::move(shown.error()));
            return true;
        },
        [this](Outcome<bool> message) {
            open_job_.reset();
            if (!message) status_ = StatusLine::error("could not open the log folder: " + message.error());
        });
}

}  // namespace vortelin
