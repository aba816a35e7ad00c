#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/account_model.hpp"
#include "app/button_look.hpp"
#include "app/folder_model.hpp"
#include "app/folder_row_model.hpp"
#include "app/found_copies.hpp"
#include "app/game_errors_offer.hpp"
#include "app/mods_model.hpp"
#include "app/play_model.hpp"
#include "app/region_model.hpp"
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
    FolderRowModel& folder_row() { return folder_row_; }
    const FolderRowModel& folder_row() const { return folder_row_; }
    FoundCopies& found_copies() { return found_; }
    const FoundCopies& found_copies() const { return found_; }
    RegionModel& region() { return region_; }
    const RegionModel& region() const { return region_; }
    PlayModel& play() { return play_; }
    const PlayModel& play() const { return play_; }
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

    // --- the frame's work ---
    // What one tick did, and when the next one has work.
    struct Tick {
        bool results = false;     // jobs' results went to their models
        bool changed = false;     // the delayed check ran, or a look found a change
        std::vector<double> due;  // moments on the input clock when a tick has work again
    };
    // Everything the frame does besides drawing, in this order: hands the jobs' results to their
    // models, runs the delayed game check once due, looks at the installed mods' files (Mods tab)
    // and at the running games when due. Never waits. The window runs it before deciding whether to
    // draw, so that only what it changed draws a frame.
    Tick tick(double now);
    // Hands the results the jobs posted to their models; never waits.
    void poll_tasks();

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
    // Remembers the progress the frame just showed.
    void frame_drawn();
    // When the tick looks at the installed mods' files next; none when it would not look (not on
    // the Mods tab).
    std::optional<double> installed_look_due() const;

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
    // On the Mods tab (and on both while the server publishes sets), looks at the size and time of the
    // folder's record and versions file, at most once a second, and reads them again when another
    // program changed them; with sets, reads them too once the folder text or a job changed them.
    // True when it did.
    bool look_at_installed_files(double now);

    Services services_;
    JobQueue jobs_;
    std::optional<StatusLine> status_;
    FolderModel folder_;
    FoundCopies found_;
    FolderRowModel folder_row_;
    PlayModel play_;
    RegionModel region_;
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
