#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/account_model.hpp"
#include "app/folder_model.hpp"
#include "app/found_copies.hpp"
#include "app/installed_mods.hpp"
#include "app/job_view.hpp"
#include "app/play_model.hpp"
#include "app/region_model.hpp"
#include "app/safety_net.hpp"
#include "app/services.hpp"
#include "app/status_line.hpp"
#include "mods/known_mods.hpp"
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
    // The version the installed one was updated from, when its package is kept: the row offers
    // "Roll back to <version>".
    std::optional<std::string> roll_back_to;
    bool roll_back_enabled = false;
    // The game copy "Install + game" made for this mod: the row says where it went and offers to open
    // it ("Open folder") or play it instead of the same download again.
    std::optional<GameCopy> copy;
    std::string play_reason;  // why Play of the copy is disabled; empty when it is not
    // Shown without a catalog: Update is drawn disabled, and this says why (Repair says it too).
    std::string offline_reason;
};

// The rows of the Mods tab's list: the catalog's mods, or without a catalog the installed mods
// under the names the last catalog gave them; those of them the filter lets through.
struct ModList {
    const std::vector<CatalogMod>* mods = nullptr;  // never null once returned
    std::vector<std::size_t> shown;                 // indices into mods, in order
    bool from_catalog = true;
    std::uint64_t generation = 0;  // changes whenever mods or shown change
};

// Why an installed mod cannot be updated or repaired while the catalog is not there.
inline constexpr std::string_view kNeedsCatalog = "Update and Repair need the catalog: it is not loaded";

// The mods in the game folder: what is installed (read from the folder's files, cached), the one
// mod job at a time (install, update, remove, repair), the recovery of installs cut off at the last
// run, each catalog row's look and presses, and the safety net (mods off, the files' check).
class ModsModel {
  public:
    // The folder model gives the folder and its check, the play model Play and the running game,
    // the region model whether its job changes the folder; the account model gives the token and
    // the catalog. status is the launcher's status line.
    struct Neighbours {
        FolderModel& folder;
        const FoundCopies& found;
        PlayModel& play;
        const RegionModel& region;
        AccountModel& account;
    };
    ModsModel(const Services& services, JobQueue& jobs, std::optional<StatusLine>& status,
              Neighbours neighbours);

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
    // The installed mods as last read, when they were read for the folder text as it is now; none
    // otherwise. Reads nothing.
    std::shared_ptr<const InstalledMods> installed_if_current() const;
    // Reads the folder's files when the folder text changed or a job ended since the last read (not
    // while a recovery runs). True when it read them.
    bool read_installed_if_stale();
    bool installed_stale() const { return installed_.folder != folder_.text() && !recovery_job_; }
    // Read again when next asked (a new catalog names other game copies).
    void forget_installed() { installed_.folder.reset(); }
    // Looks at the size and time of the folder's record and versions file, at most once a second,
    // and reads them again when another program changed them. True when it did.
    bool look_at_installed_files(double now);
    // When look_at_installed_files is due next; none without a catalog.
    std::optional<double> installed_look_due() const;

    // --- the list ---
    // Recomputed only when the catalog, the filter or the installed mods changed.
    const ModList& mod_list();
    const std::string& filter() const { return filter_; }
    // The filter field shows above a list longer than a screen (or while it filters): a few mods
    // need none, and the room is the list's.
    bool shows_filter();
    // The filter field's text: a mod is shown when its name or description holds it (letters
    // compared without case).
    void set_filter(std::string text) { filter_ = std::move(text); }
    // A catalog replaced the old one: its names are kept for when there is none.
    void catalog_arrived();
    // The name the last catalogs gave a mod, for when there is no catalog; none when none did.
    std::optional<std::string> known_name(const std::string& id) const;

    // --- rows ---
    ModRowLook mod_row(const CatalogMod& mod, const InstalledMods& installed) const;
    // The row's main button (Install, Remove, Install + game, or Play of its game copy).
    void press_mod_button(const CatalogMod& mod, const InstalledMods& installed);
    void press_mod_update(const CatalogMod& mod, const InstalledMods& installed);
    void press_open_copy(const CatalogMod& mod, const InstalledMods& installed);
    // Reinstalls the kept package of the version the mod was updated from.
    void press_roll_back(const CatalogMod& mod, const InstalledMods& installed);

    // --- the mod job ---
    bool job_running() const { return job_.has_value(); }
    std::optional<JobView> job_view() const;
    void cancel_job();
    // Runs body as the mod job of the row id (tests: a job whose steps they control); its result
    // names the mod by name (by its id when there is none).
    void start_job_body(std::string id, std::function<Outcome<ModJobDone>(JobControl&)> body,
                        std::string name = {});
    // Tests: no job (a running one is abandoned).
    void drop_job_for_test() { job_.reset(); }
    // Another job changes the whole folder's mods ("Get ready"): no mod job starts meanwhile.
    void hold_for_set_job(bool held) { set_job_ = held; }
    // A job is changing the folder (or about to): a mod job, a set job, the plugins, the recovery.
    bool folder_busy() const { return changing_folder() || region_.busy(); }
    // A job changed the folder's mods: the folder is checked and its mods read again, and the last
    // file check no longer stands.
    void folder_changed_by_job();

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
    std::map<std::string, std::string> file_check_texts() const { return safety_net_.file_check_texts(); }
    SafetyButton repair_button(const CatalogMod& mod, const InstalledMods& installed) const;
    // Reinstalls the mod's version through the mod job, leaving the player's settings.
    void press_repair(const CatalogMod& mod, const InstalledMods& installed);

    // A mod job, a set job, the recovery or the loader's switch is changing the folder.
    bool changing_folder() const { return job_ || set_job_ || recovery_job_ || safety_net_.switching(); }

    // --- results, as the queue hands them over ---
    void on_mod_job(const std::string& name, Outcome<ModJobDone> message);
    void on_recovered(Outcome<Recovered> message);

  private:
    void start_mod_job(const CatalogMod& mod, ModJob job);

    // The installed mods as last read, and what they were read from.
    struct InstalledCache {
        std::optional<std::string> folder;  // the folder text they were read for; none before the first read
        FileStamp record;
        FileStamp versions;
        // The records of the game copies found: a copy deleted by hand is noticed too.
        std::vector<std::pair<std::filesystem::path, FileStamp>> copy_records;
        std::optional<double> looked_at;
        std::shared_ptr<const InstalledMods> mods = std::make_shared<const InstalledMods>();
    };
    struct ModJobHandle {
        std::string id;
        std::string name;
        JobHandle job;
    };

    const Services& services_;
    JobQueue& jobs_;
    std::optional<StatusLine>& status_;
    FolderModel& folder_;
    const FoundCopies& found_;
    PlayModel& play_;
    const RegionModel& region_;
    AccountModel& account_;  // read, and told when a download finds the session refused
    InstalledCache installed_;
    KnownMods known_;
    std::string filter_;
    struct ListKey {
        std::uint64_t catalog = 0;
        std::string filter;
        const InstalledMods* installed = nullptr;  // only for the list without a catalog
        friend bool operator==(const ListKey&, const ListKey&) = default;
    };
    std::optional<ListKey> list_key_;
    std::vector<CatalogMod> offline_mods_;
    ModList list_;
    std::optional<ModJobHandle> job_;
    bool set_job_ = false;
    std::optional<JobHandle> open_job_;  // "Open folder" asked the file manager, its answer to come
    // Installs that ended half way (a kill, a power cut) being finished or undone, found at the start.
    std::optional<JobHandle> recovery_job_;
    SafetyNet safety_net_;
};

}  // namespace vortelin
