#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/account_model.hpp"
#include "app/folder_model.hpp"
#include "app/installed_mods.hpp"
#include "app/job_view.hpp"
#include "app/safety_net.hpp"
#include "app/services.hpp"
#include "app/status_line.hpp"
#include "tasks/job_queue.hpp"

namespace vortelin {

struct ModRowLook {
    // The row's main button: "Working...", "Remove", "Install", "Install + game", "Not this folder",
    // or "Play" for a mod installed with its own game copy.
    std::string label;
    Rgb fill;
    bool enabled = false;
    bool installed = false;
    bool working = false;  // this row's mod job is running
    std::optional<CatalogGame> game_package;
    // Installed at this version while the catalog lists another: the row offers "Update" and shows
    // both versions.
    std::optional<std::string> old_version;
    bool update_enabled = false;
    // The game copy "Install + game" made for this mod: the row says where it went and offers to open
    // it ("Open folder") or play it instead of the same download again.
    std::optional<GameCopy> copy;
    std::string play_reason;  // why Play of the copy is disabled; empty when it is not
};

// The mods in the game folder: what is installed (read from the folder's files, cached), the one
// mod job at a time (install, update, remove, repair), the recovery of installs cut off at the last
// run, each catalog row's look and presses, and the safety net (mods off, the files' check).
class ModsModel {
  public:
    // The folder model gives the folder and its check, Play and the running game; the account
    // model gives the token and the catalog. status is the launcher's status line.
    ModsModel(const Services& services, JobQueue& jobs, std::optional<StatusLine>& status,
              FolderModel& folder, const AccountModel& account);

    // --- start ---
    // Finishes or undoes the installs cut off in the game folder or noted in the config folder;
    // meanwhile the folder is held (neither checked nor read) and no job starts. False when there
    // were none.
    bool recover_interrupted();
    bool recovering() const { return recovery_job_.has_value(); }

    // --- installed mods ---
    // What the folder holds, as last read: read again (when next asked) only after the folder text
    // changed, a mod job ended or a catalog arrived, or at once when another program changed the
    // files (see look_at_installed_files). Never null.
    std::shared_ptr<const InstalledMods> installed_mods();
    std::set<std::string> installed_mod_ids() { return installed_mods()->ids; }
    // Reads the folder's files again now.
    void refresh_installed_mods();
    // Read again when next asked (a new catalog names other game copies).
    void forget_installed() { installed_.folder.reset(); }
    // Looks at the size and time of the folder's record and versions file, at most once a second,
    // and reads them again when another program changed them. True when it did.
    bool look_at_installed_files(double now);
    // When look_at_installed_files is due next; none without a catalog.
    std::optional<double> installed_look_due() const;

    // --- rows ---
    ModRowLook mod_row(const CatalogMod& mod, const InstalledMods& installed) const;
    // The row's main button (Install, Remove, Install + game, or Play of its game copy).
    void press_mod_button(const CatalogMod& mod, const InstalledMods& installed);
    void press_mod_update(const CatalogMod& mod, const InstalledMods& installed);
    void press_open_copy(const CatalogMod& mod, const InstalledMods& installed);

    // --- the mod job ---
    bool job_running() const { return job_.has_value(); }
    std::optional<JobView> job_view() const;
    void cancel_job();
    // Runs body as the mod job of the row id (tests: a job whose steps they control).
    void start_job_body(std::string id, std::function<Outcome<ModJobDone>(JobControl&)> body);
    // Tests: no job (a running one is abandoned).
    void drop_job_for_test() { job_.reset(); }

    // --- safety net: mods off, check files, repair ---
    // The folder model checked the folder: how its mod loader stands is read again.
    void folder_checked();
    // "Play without mods" or "Play with mods" beside Play.
    SafetyButton mods_toggle() const;
    // The state line adds "Mods off" and the toggle turns amber.
    bool shows_mods_off() const;
    void press_mods_toggle();
    SafetyButton check_files_button();
    void press_check_files() { safety_net_.press_check_files(); }
    std::optional<JobView> check_view() const { return safety_net_.check_view(); }
    void cancel_check() { safety_net_.cancel_check(); }
    // The mod's line, once a check has run for it.
    std::optional<FileCheckLine> file_check_line(const std::string& id) const {
        return safety_net_.file_check_line(id);
    }
    SafetyButton repair_button(const CatalogMod& mod, const InstalledMods& installed) const;
    // Reinstalls the mod's version through the mod job, leaving the player's settings.
    void press_repair(const CatalogMod& mod, const InstalledMods& installed);

    // --- results, as the queue hands them over ---
    void on_mod_job(const std::string& id, Outcome<ModJobDone> message);
    void on_recovered(Outcome<Recovered> message);

  private:
    void start_mod_job(const CatalogMod& mod, ModJob job);
    // A job is changing the folder (or about to): a mod job, the plugins, the recovery.
    bool folder_busy() const { return job_ || folder_.downloading_plugins() || recovery_job_; }

    // The installed mods as last read, and what they were read from.
    struct InstalledCache {
        std::optional<std::string> folder;  // the folder text they were read for; none before the first read
        FileStamp record;
        FileStamp versions;
        std::optional<double> looked_at;
        std::shared_ptr<const InstalledMods> mods = std::make_shared<const InstalledMods>();
    };
    struct ModJobHandle {
        std::string id;
        JobHandle job;
    };

    const Services& services_;
    JobQueue& jobs_;
    std::optional<StatusLine>& status_;
    FolderModel& folder_;
    const AccountModel& account_;
    InstalledCache installed_;
    std::optional<ModJobHandle> job_;
    std::optional<JobHandle> open_job_;  // "Open folder" asked the file manager, its answer to come
    // Installs that ended half way (a kill, a power cut) being finished or undone, found at the start.
    std::optional<JobHandle> recovery_job_;
    SafetyNet safety_net_;
};

}  // namespace vortelin
