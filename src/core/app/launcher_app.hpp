#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/account_model.hpp"
#include "app/button_look.hpp"
#include "app/folder_model.hpp"
#include "app/game_errors_offer.hpp"
#include "app/mods_model.hpp"
#include "app/services.hpp"
#include "app/sets_model.hpp"
#include "app/status_line.hpp"
#include "app/support_report.hpp"
#include "app/update_model.hpp"
#include "assets/hero_image.hpp"
#include "tasks/job_queue.hpp"

namespace vortelin {

enum class Tab : std::uint8_t { Region = 0, Mods = 1 };

// The title bar's close button: while the window waits for a write of the player's files to end
// before it closes, it looks busy and says why.
struct CloseButtonLook {
    bool finishing = false;
    std::string tooltip;  // empty: none
    friend bool operator==(const CloseButtonLook&, const CloseButtonLook&) = default;
};

// The application: the feature models, the one job queue they start their jobs on, and what
// belongs to the whole window (the tab, the status line, closing, when to draw). Owned by the window
// and touched only on the UI thread; workers get copies of their inputs and post their results to
// the queue, which the frame drains. The drawing reads the models' views and calls their actions.
class LauncherApp {
  public:
    explicit LauncherApp(Services services);
    LauncherApp(const LauncherApp&) = delete;
    LauncherApp& operator=(const LauncherApp&) = delete;

    FolderModel& folder() { return folder_; }
    const FolderModel& folder() const { return folder_; }
    AccountModel& account() { return account_; }
    const AccountModel& account() const { return account_; }
    ModsModel& mods() { return mods_; }
    const ModsModel& mods() const { return mods_; }
    SetsModel& sets() { return sets_; }
    const SetsModel& sets() const { return sets_; }
    UpdateModel& update() { return update_; }
    // The update card's start: what the player typed is kept for the version that takes over.
    void press_start_update();
    const UpdateModel& update() const { return update_; }
    const Services& services() const { return services_; }
    // "Copy report" and "Open log folder", reachable from both tabs.
    SupportReport& report() { return report_; }
    const SupportReport& report() const { return report_; }
    void press_copy_report() { report_.press_copy(folder_.text(), mods_.file_check_texts()); }
    // The buttons beside the line naming the mod behind a game's errors, while it is the status.
    std::optional<GameErrorsOffer> game_errors_offer() const;
    // "Roll back to <version>" there: the blamed mod's kept version, as its row would put it back.
    void press_game_errors_roll_back();

    // --- frame work, in the order the frame runs it ---
    // Hands the results the jobs posted to their models; never waits.
    void poll_tasks();
    // Runs the game folder check once more than 0.7 s have passed since "Check game".
    void run_delayed_check(double now) { folder_.run_delayed_check(now); }
    // On the Mods tab (and on both while the server publishes sets), looks at the size and time of the
    // folder's record and versions file, at most once a second, and reads them again when another
    // program changed them; with sets, reads them too once the folder text or a job changed them.
    // True when it did.
    bool look_at_installed_files(double now);

    // --- when the window draws ---
    // The window draws on input, and otherwise only when one of these says so: no frames while
    // nothing changes, and while a job runs only when its progress moved.
    struct Pending {
        int tasks = 0;                 // jobs whose result has not been handled yet
        bool message_waiting = false;  // one of them has posted its result
        bool progress_moved = false;   // a job's progress changed since the last frame
        int workers = 0;               // job threads still running, those whose results are dropped too
    };
    Pending pending() const;
    // When the delayed check wants its frame, on the input clock; none when no check waits.
    std::optional<double> check_due() const { return folder_.check_due(); }
    // When look_at_installed_files is due next; none when it would not look.
    std::optional<double> installed_look_due() const;
    // Every few seconds starts a look in the background at which folders Among Us runs from, for
    // Play, and takes the answer of the last one. True when the answer changed.
    bool look_at_running_games(double now) { return folder_.look_at_running_games(now); }
    // When look_at_running_games is due next (see FolderModel::running_look_due).
    std::optional<double> running_look_due() const { return folder_.running_look_due(); }
    // Remembers the progress the frame just showed.
    void frame_drawn();

    // --- the window's own state ---
    Tab tab() const { return tab_; }
    void click_tab(Tab clicked);
    // Tests and the benchmark: show a tab without what a click starts.
    void show_tab_for_test(Tab shown) { tab_ = shown; }
    // The one line of feedback under the tabs; every model writes it.
    const std::optional<StatusLine>& status() const { return status_; }
    // The status line of the Mods tab: none while it would only repeat why the catalog card says
    // there is no catalog.
    std::optional<StatusLine> mods_status() const;
    // Tests: a line as if some action had left it.
    void set_status_for_test(std::optional<StatusLine> line) { status_ = std::move(line); }
    const std::optional<TextureHandle>& hero_texture() const { return hero_texture_; }
    void set_hero_texture(TextureHandle texture) { hero_texture_ = texture; }

    // --- closing ---
    // The close button (or the system's close): every job is asked to stop; one writing the
    // player's files (a move step, a removal, a recovery) is let finish first.
    void request_close();
    bool close_requested() const { return close_requested_; }
    bool ready_to_close() const;
    CloseButtonLook close_button() const;
    // The process is about to end: every job is asked to stop; short ones are waited for.
    void end_jobs_at_exit();
    // The saved update was started: the window closes after the frame that set this.
    bool handed_over() const { return update_.handed_over(); }

  private:
    // The catalog's entry of the mod the last game run's errors came from, while the line naming it
    // is the status and the run was in the folder shown.
    const CatalogMod* blamed_catalog_mod() const;
    // Logs the status line when it changed since it was last logged.
    void log_status_change();

    Services services_;
    JobQueue jobs_;
    std::optional<StatusLine> status_;
    FolderModel folder_;
    AccountModel account_;
    ModsModel mods_;
    SetsModel sets_;
    UpdateModel update_;
    SupportReport report_;
    Tab tab_ = Tab::Region;
    std::optional<TextureHandle> hero_texture_;
    // The player closed the window: it closes once no job is writing the player's files.
    bool close_requested_ = false;
    std::uint64_t drawn_progress_ = 0;
    std::optional<StatusLine> logged_status_;
};

}  // namespace vortelin
