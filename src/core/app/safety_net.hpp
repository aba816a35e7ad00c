#pragma once

// The player's safety net for the chosen folder: the mods switched off for a plain game and on
// again, the check of the installed mods' files against what was installed, and which mods a
// repair would help. The mods model holds one and forwards to it; the repair itself is a mod job.

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "app/job_view.hpp"
#include "app/palette.hpp"
#include "app/status_line.hpp"
#include "game/game_folder.hpp"
#include "mods/file_check.hpp"
#include "mods/loader_switch.hpp"
#include "tasks/job_queue.hpp"

namespace vortelin {

// A button of the safety net: its text, whether it takes clicks, and why not.
struct SafetyButton {
    std::string text;
    bool enabled = false;
    std::string reason;  // shown on hover while disabled; empty when enabled
    friend bool operator==(const SafetyButton&, const SafetyButton&) = default;
};

// A mod's line after "Check files": "ok", "N changed, M missing" or "not checkable".
struct FileCheckLine {
    std::string text;
    Rgb colour;
    bool repairable = false;  // changed or missing files: "Repair" is offered
    // Which files: "Changed: a.dll, b.dll · Missing: c.cfg", at most a few of each; empty when none.
    std::string which;
    friend bool operator==(const FileCheckLine&, const FileCheckLine&) = default;
};

class SafetyNet {
  public:
    // The check runs on jobs; its result goes to status.
    SafetyNet(JobQueue& jobs, std::optional<StatusLine>& status, ConfigFolder config)
        : jobs_(jobs), status_(status), config_(std::move(config)) {}

    // --- mods off ---
    // The folder was checked: reads how its loader stands. A switch that was cut off half way, or
    // loader files an install brought back while the mods are off, are settled by a job (under the
    // folder's lock, when it is free).
    void folder_checked(const std::string& trimmed_folder, GameCheck check);
    // The Region tab's state line adds "Mods off" while this holds.
    bool mods_off() const { return loader_.mods_off(); }
    // "Play without mods" or "Play with mods", for the folder's check as it stands now (NotChecked
    // once the text was edited); busy: a job is changing the folder.
    SafetyButton mods_toggle(GameCheck current, bool busy) const;
    // Starts the switch of the loader of the folder last checked, a job under the folder's lock;
    // its end writes the status.
    void press_mods_toggle();
    // A switch or a settle step is changing the folder's loader: nothing else may change the folder.
    bool switching() const { return loader_job_.has_value(); }

    // --- check files ---
    bool checking() const { return check_.has_value(); }
    // "Check files"; busy: a job is changing the folder; any_installed: the record lists a mod.
    SafetyButton check_button(bool busy, bool any_installed) const;
    // Starts the check of the folder last checked, in the background.
    void press_check_files();
    void cancel_check();
    std::optional<JobView> check_view() const;
    // A mod job ended (or the folder changed): the results no longer describe the files.
    void forget_results() { results_.reset(); }
    // The mod's line, once a check has run for it.
    std::optional<FileCheckLine> file_check_line(const std::string& id) const;
    // Each checked mod's line, for a support report.
    std::map<std::string, std::string> file_check_texts() const;
    // Repair is offered; busy: a job runs; outdated: the catalog has another version, which an
    // update brings instead.
    SafetyButton repair_button(const std::string& id, bool busy, bool outdated) const;

  private:
    void on_checked(Outcome<FileCheckResults> message);
    // What a switch job did: the loader as it stands after it, and the status to show.
    struct Switched {
        LoaderState loader;
        StatusLine status;
    };
    void on_switched(const std::string& folder, Outcome<Switched> message);

    JobQueue& jobs_;
    std::optional<StatusLine>& status_;
    ConfigFolder config_;  // where this launcher notes its journals
    std::string folder_;   // trimmed; what the last folder check ran on
    GameCheck check_state_ = GameCheck::NotChecked;
    LoaderState loader_;
    std::optional<JobHandle> check_;
    std::optional<JobHandle> loader_job_;  // the switch, or the settle step
    std::optional<FileCheckResults> results_;
};

}  // namespace vortelin
