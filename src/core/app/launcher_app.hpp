#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/game_check_look.hpp"
#include "app/job_view.hpp"
#include "app/palette.hpp"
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
    std::string refresh_text;  // "Refresh" or "Checking..."
    bool refresh_enabled = false;
};

// Which of the four things the Mods tab shows below its folder card.
enum class CatalogArea { Loading, NotAvailable, Empty, List };

struct ModRowLook {
    std::string label;  // "Working...", "Remove", "Install", "Install + game", "Not this folder"
    Rgb fill;
    bool enabled = false;
    bool installed = false;
    bool working = false;  // this row's mod job is running
    std::optional<CatalogGame> game_package;
};

struct ModTask {
    std::string id;
    Task<Outcome<ModJobDone>> receiver;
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
    std::optional<StatusLine> status;
    std::optional<LauncherRelease> available_release;
    // The release being downloaded: its card stays, with the download's progress, until it ends.
    std::optional<LauncherRelease> release_in_download;
    std::optional<TextureHandle> hero_texture;

    std::optional<Task<Outcome<Catalog>>> catalog_task;
    std::optional<Task<Outcome<SignedIn>>> sign_in_task;
    std::optional<Task<Outcome<PluginDownload>>> plugin_task;
    std::optional<Task<Outcome<std::optional<LauncherRelease>>>> release_check_task;
    std::optional<Task<Outcome<std::string>>> release_download_task;
    std::optional<ModTask> mod_task;

    // --- frame work, in the order the frame runs it ---
    // Polls every receiver without waiting and handles what has arrived.
    void poll_tasks();
    // Runs the game folder check once more than 0.7 s have passed since "Check game".
    void run_delayed_check(double now);

    // --- when the window draws ---
    // The window draws on input, and otherwise only when one of these says so: no frames while
    // nothing changes, and while a job runs only when its progress moved.
    struct Pending {
        int tasks = 0;                  // tasks whose message has not been taken yet
        bool message_waiting = false;   // one of them has delivered
        bool progress_moved = false;    // a job's progress changed since the last frame
    };
    Pending pending() const;
    // When the delayed check wants its frame, on the input clock; none when no check waits.
    std::optional<double> check_due() const;
    // Remembers the progress the frame just showed.
    void frame_drawn();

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

    // --- Region tab ---
    ButtonLook region_main_button() const;
    ButtonLook check_button() const;
    void press_region_main_button(GameCheck check_when_drawn);
    void press_check_game(double now);

    // --- account area ---
    AccountArea account_area() const;
    void press_sign_in();
    void press_sign_out();
    void press_refresh();

    // --- Mods tab ---
    CatalogArea catalog_area() const;
    std::string catalog_area_text() const;  // the grey text of the first three cases
    std::set<std::string> installed_mod_ids() const;
    ModRowLook mod_row(const CatalogMod& mod, const std::set<std::string>& installed) const;
    void press_mod_button(const CatalogMod& mod, const std::set<std::string>& installed);

    // --- update card ---
    // The release the card shows: the one on offer, or the one being downloaded.
    const LauncherRelease* update_card_release() const;
    void press_update();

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
    void on_catalog(Outcome<Catalog> message);
    void on_sign_in(Outcome<SignedIn> message);
    void on_mod_job(const std::string& id, Outcome<ModJobDone> message);

    void start_catalog_fetch(std::optional<std::string> token, bool refresh);

    const Services& services() const { return services_; }

private:
    // Calls visit(control) for each task that has not delivered its message yet.
    template <class Visit>
    void for_each_task(Visit&& visit) const;
    void apply_region_to(const std::string& folder, std::optional<GameVersion> version, bool install);

    Services services_;
    std::uint64_t drawn_progress_ = 0;
};

}  // namespace vortelin
