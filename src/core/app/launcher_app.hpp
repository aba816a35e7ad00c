#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/game_check_look.hpp"
#include "app/installed_mods.hpp"
#include "app/job_view.hpp"
#include "app/palette.hpp"
#include "app/safety_net.hpp"
#include "app/services.hpp"
#include "app/status_line.hpp"
#include "assets/hero_image.hpp"
#include "game/game_folder.hpp"
#include "tasks/task.hpp"

namespace vortelin {

enum class Tab : std::uint8_t { Region = 0, Mods = 1 };

// What a button shows and whether it takes clicks; decided here, drawn by the UI.
struct ButtonLook {
    std::string text;
    Rgb fill;
    bool enabled = false;
    friend bool operator==(const ButtonLook&, const ButtonLook&) = default;
};

// The account area at the right end of the tab row.
struct AccountArea {
    bool signed_in = false;
    std::string sign_in_text;  // "Sign in with Discord" or "Waiting..."
    bool sign_in_enabled = false;
    std::string user_label;    // "@" + user
    std::string refresh_text;  // "Refresh", or "Cancel" while the catalog loads ("Cancelling..." after)
    bool refresh_enabled = false;
};

// Which of the four things the Mods tab shows below its folder card.
enum class CatalogArea { Loading, NotAvailable, Empty, List };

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

// The copies of the game a search found, and the same folders with links resolved.
struct FoundGames {
    std::vector<FoundGame> games;
    std::vector<std::string> identities;  // folder_identity of each, in the same order
};

// A launcher update this run saved, waiting for the player to start it.
struct SavedUpdate {
    std::string version;
    std::string path;  // the saved file, full path
};

// What the update card says once the update is saved.
struct UpdateHandOff {
    std::string text;   // "Version X is ready: close this launcher and start Vortelin-Launcher-X.exe"
    std::string where;  // "Saved in " and the folder
    // "Start X and close this one", where the saved file can run (Windows); none elsewhere.
    std::optional<std::string> start_text;
};

struct ModTask {
    std::string id;
    Task<Outcome<ModJobDone>> receiver;
};

// A line of the Region tab: the launch option a Steam copy on Linux needs for the mods, to copy.
struct LaunchOptionHint {
    std::string text;
    std::string option;
    friend bool operator==(const LaunchOptionHint&, const LaunchOptionHint&) = default;
};

// The title bar's close button: while the window waits for a write of the player's files to end
// before it closes, it looks busy and says why.
struct CloseButtonLook {
    bool finishing = false;
    std::string tooltip;  // empty: none
    friend bool operator==(const CloseButtonLook&, const CloseButtonLook&) = default;
};

// The single application state. Owned by the window and touched only on the UI thread; workers
// get copies of their inputs and answer through the task fields.
class LauncherApp {
  public:
    explicit LauncherApp(Services services);

    Tab tab = Tab::Region;
    std::string game_folder;  // as typed; every path uses it trimmed
    std::optional<GameVersion> game_version;
    GameCheck game_check = GameCheck::NotChecked;
    std::optional<double> check_requested_at;
    std::optional<Session> session;
    bool session_unconfirmed = false;
    std::optional<std::vector<CatalogMod>> catalog_mods;
    std::vector<CatalogGame> catalog_games;
    // Why the last catalog fetch failed, while no catalog is shown: the Mods tab says it.
    std::optional<std::string> catalog_failure;
    // The copies of the game that Steam and the Epic Games launcher know; none until the search ends.
    std::optional<FoundGames> found_games;
    std::optional<StatusLine> status;
    std::optional<LauncherRelease> available_release;
    // The release being downloaded: its card stays, with the download's progress, until it ends.
    std::optional<LauncherRelease> release_in_download;
    std::optional<SavedUpdate> saved_update;
    std::optional<TextureHandle> hero_texture;

    std::optional<Task<CatalogOutcome>> catalog_task;
    std::optional<Task<Outcome<SignedIn>>> sign_in_task;
    std::optional<Task<Outcome<PluginDownload>>> plugin_task;
    std::optional<Task<Outcome<std::optional<LauncherRelease>>>> release_check_task;
    std::optional<Task<Outcome<std::string>>> release_download_task;
    std::optional<ModTask> mod_task;
    std::optional<Task<Outcome<FoundGames>>> game_search_task;
    // Installs that ended half way (a kill, a power cut) being finished or undone, found at the
    // start. Meanwhile the game folder is neither checked nor read, and no job starts.
    std::optional<Task<Outcome<Recovered>>> recovery_task;
    // The player closed the window: it closes once no job is writing the player's files.
    bool close_requested = false;
    // Mods off for a plain game, the check of the installed files and their repair.
    SafetyNet safety_net;

    // --- frame work, in the order the frame runs it ---
    // Polls every receiver without waiting and handles what has arrived.
    void poll_tasks();
    // Runs the game folder check once more than 0.7 s have passed since "Check game".
    void run_delayed_check(double now);
    // On the Mods tab, looks at the size and time of the folder's record and versions file, at most
    // once a second, and reads them again when another program changed them. True when it did.
    bool look_at_installed_files(double now);

    // --- when the window draws ---
    // The window draws on input, and otherwise only when one of these says so: no frames while
    // nothing changes, and while a job runs only when its progress moved.
    struct Pending {
        int tasks = 0;                 // tasks whose message has not been taken yet
        bool message_waiting = false;  // one of them has delivered
        bool progress_moved = false;   // a job's progress changed since the last frame
    };
    Pending pending() const;
    // When the delayed check wants its frame, on the input clock; none when no check waits.
    std::optional<double> check_due() const;
    // When look_at_installed_files is due next; none when it would not look (not on the Mods tab).
    std::optional<double> installed_look_due() const;
    // Every few seconds starts a look in the background at which folders Among Us runs from, for
    // Play, and takes the answer of the last one. True when the answer changed.
    bool look_at_running_games(double now);
    // When look_at_running_games is due next: at once when an answer waits; none while a look
    // runs (its end wakes the window) or when there is nothing to ask.
    std::optional<double> running_look_due() const;
    // Remembers the progress the frame just showed.
    void frame_drawn();

    // --- closing ---
    // The close button (or the system's close): every job is asked to stop; one writing the
    // player's files (a move step, a removal, a recovery) is let finish first.
    void request_close();
    bool ready_to_close() const;
    CloseButtonLook close_button() const;

    // --- tab row ---
    void click_tab(Tab clicked);

    // --- game folder ---
    std::string trimmed_game_folder() const;
    void check_game_folder();
    void apply_region(bool install);
    // Browse: opens the native picker. True when a folder was chosen.
    bool pick_game_folder();
    // Region variant of the folder row: Browse resets the state line.
    void browse_region_folder();
    // Mods variant: every edit saves and checks; Browse checks whatever happened.
    void edit_mods_folder();
    void browse_mods_folder(bool edited_this_frame);
    // The state line under the folder field; the Mods tab shows the version instead of the region state.
    StateLook folder_state_line(bool mods_variant) const;
    // The check's result while the folder text is still the one it ran on; NotChecked (and no
    // version) otherwise. Whatever acts on the folder trusts only these.
    GameCheck current_check() const;
    std::optional<GameVersion> current_version() const;
    // Copies of the game found elsewhere, offered while the folder does not hold the game.
    std::vector<FoundGame> offered_games() const;
    // One click on an offered copy: it becomes the folder, is saved and checked.
    void choose_found_game(const FoundGame& game);

    // --- Region tab ---
    ButtonLook region_main_button() const;
    ButtonLook check_button() const;
    void press_region_main_button(GameCheck check_when_drawn);
    void press_check_game(double now);
    // Play: how the game in the folder would start, or why it cannot.
    PlayDecision play_decision() const;
    ButtonLook play_button() const;
    void press_play();
    // The launch option line under the action row, for a Steam copy on Linux with the region
    // installed whose Steam settings do not have it yet; none otherwise.
    std::optional<LaunchOptionHint> launch_option_hint() const;
    // The drawing copied the option to the clipboard.
    void launch_option_copied();

    // --- account area ---
    AccountArea account_area() const;
    void press_sign_in();
    void press_sign_out();
    // Refresh, or Cancel of the catalog fetch that is running.
    void press_refresh();

    // --- Mods tab ---
    CatalogArea catalog_area() const;
    std::string catalog_area_text() const;  // the grey text of the first three cases
    // What the folder holds, as last read: read again (when next asked) only after the folder text
    // changed, a mod job ended or a catalog arrived, or at once when another program changed the
    // files (see look_at_installed_files). Never null.
    std::shared_ptr<const InstalledMods> installed_mods();
    std::set<std::string> installed_mod_ids() { return installed_mods()->ids; }
    // Reads the folder's files again now.
    void refresh_installed_mods();
    ModRowLook mod_row(const CatalogMod& mod, const InstalledMods& installed) const;
    // The row's main button (Install, Remove, Install + game, or Play of its game copy).
    void press_mod_button(const CatalogMod& mod, const InstalledMods& installed);
    void press_mod_update(const CatalogMod& mod, const InstalledMods& installed);
    void press_open_copy(const CatalogMod& mod, const InstalledMods& installed);

    // --- safety net: mods off, check files, repair ---
    SafetyButton mods_toggle() const;
    bool shows_mods_off() const;
    void press_mods_toggle();
    SafetyButton check_files_button();
    void press_check_files() { safety_net.press_check_files(); }
    SafetyButton repair_button(const CatalogMod& mod, const InstalledMods& installed) const;
    // Reinstalls the mod's version through the mod job, leaving the player's settings.
    void press_repair(const CatalogMod& mod, const InstalledMods& installed);

    // --- update card ---
    // The release the card shows: the one on offer, or the one being downloaded.
    const LauncherRelease* update_card_release() const;
    void press_update();
    // Once the update is saved, the card tells the player how to switch to it.
    std::optional<UpdateHandOff> update_hand_off() const;
    // Starts the saved update and asks the window to close; a start that fails says so instead.
    void press_start_update();
    // The saved update was started: the window closes after the frame that set this.
    bool handed_over() const { return handed_over_; }

    // --- running jobs: progress and Cancel ---
    std::optional<JobView> plugin_job_view() const;
    std::optional<JobView> update_job_view() const;
    std::optional<JobView> mod_job_view() const;
    void cancel_plugins();
    void cancel_update();
    void cancel_mod_job();

    // --- results, as the frame update handles them ---
    void on_release_checked(Outcome<std::optional<LauncherRelease>> message);
    void on_release_downloaded(Outcome<std::string> message);
    void on_plugins(Outcome<PluginDownload> message);
    void on_catalog(CatalogOutcome message);
    void on_sign_in(Outcome<SignedIn> message);
    void on_mod_job(const std::string& id, Outcome<ModJobDone> message);
    void on_recovered(Outcome<Recovered> message);

    void start_catalog_fetch(std::optional<std::string> token, bool refresh);

    const Services& services() const { return services_; }

  private:
    // Calls visit(control) for each task that has not delivered its message yet.
    template <class Visit>
    void for_each_task(Visit&& visit) const;
    // The region write, under the folder's lock: the one given, or one taken here.
    void apply_region_to(const std::string& folder, std::optional<GameVersion> version, bool install,
                         const FolderLock* held = nullptr);
    bool any_task_must_finish() const;
    // A job is changing the folder (or about to): a mod job, the plugins, the recovery.
    bool folder_busy() const { return mod_task || plugin_task || recovery_task; }
    void start_mod_job(const CatalogMod& mod, ModJob job);
    const std::vector<FoundGame>& found_list() const;
    void start_game(const PlayDecision& decision);
    // The chosen folder as the copy found spells it, when it is one reached through a link.
    std::string_view play_folder() const;
    // Disabled with the reason when the game runs from that folder (a folder_identity or folder_key).
    PlayDecision unless_running(PlayDecision decision, std::string_view identity) const;
    // Asks the system now whether Among Us runs from folder; if it does, says so in the status.
    bool refused_while_running(const std::string& folder);

    // The installed mods as last read, and what they were read from.
    struct InstalledCache {
        std::optional<std::string> folder;  // the folder text they were read for; none before the first read
        FileStamp record;
        FileStamp versions;
        std::optional<double> looked_at;
        std::shared_ptr<const InstalledMods> mods = std::make_shared<const InstalledMods>();
    };

    // What the last look at the running games found.
    struct RunningGames {
        std::vector<std::string> folders;  // folder_identity of each
        std::optional<double> looked_at;
        std::optional<Task<Outcome<std::vector<std::string>>>> look;
    };

    Services services_;
    bool handed_over_ = false;
    std::uint64_t drawn_progress_ = 0;
    // What the last folder check ran on: the text, and its identity with links resolved.
    std::string checked_folder_;
    std::string checked_identity_;
    InstalledCache installed_;
    RunningGames running_;
};

}  // namespace vortelin
