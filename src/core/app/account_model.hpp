#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/services.hpp"
#include "app/status_line.hpp"
#include "tasks/job_queue.hpp"

namespace vortelin {

// The account area at the right end of the tab row.
struct AccountArea {
    bool signed_in = false;
    std::string sign_in_text;  // "Sign in with Discord" or "Waiting..."
    bool sign_in_enabled = false;
    // While a sign-in waits for the browser: "Copy sign-in link" (once the login address is known,
    // for a browser the launcher could not open) and Cancel ("Cancelling..." after).
    bool waiting = false;
    bool copy_link_enabled = false;
    std::string cancel_text;
    bool cancel_enabled = false;
    std::string user_label;    // "@" + user
    std::string refresh_text;  // "Refresh", or "Cancel" while the catalog loads ("Cancelling..." after)
    bool refresh_enabled = false;
};

// Which of the four things the Mods tab shows below its folder card.
enum class CatalogArea { Loading, NotAvailable, Empty, List };

// The player's Discord session and the mod catalog it unlocks: sign-in, sign-out, the saved
// session, and the catalog fetch with its failure.
class AccountModel {
  public:
    // status is the launcher's status line; catalog_arrived is called when a new catalog replaced
    // the old one (what is installed is judged against it).
    AccountModel(const Services& services, JobQueue& jobs, std::optional<StatusLine>& status,
                 std::function<void()> catalog_arrived);

    // --- views ---
    const std::optional<Session>& session() const { return session_; }
    // The session was restored from disk and no server has accepted its token yet.
    bool session_unconfirmed() const { return session_unconfirmed_; }
    std::optional<std::string> token() const;
    const std::optional<std::vector<CatalogMod>>& catalog_mods() const { return catalog_mods_; }
    // Changes whenever catalog_mods is replaced or goes.
    std::uint64_t catalog_generation() const { return catalog_generation_; }
    const std::vector<CatalogGame>& catalog_games() const { return catalog_games_; }
    // The community's sets the last catalog brought: for a signed-in player with a catalog shown,
    // none otherwise. They change with catalog_generation.
    const std::vector<ModSet>& catalog_sets() const;
    // Why the last catalog fetch failed, while no catalog is shown: the Mods tab says it.
    const std::optional<std::string>& catalog_failure() const { return catalog_failure_; }
    bool catalog_loading() const { return catalog_job_.has_value(); }
    bool signing_in() const { return sign_in_job_.has_value(); }
    AccountArea account_area() const;
    CatalogArea catalog_area() const;
    std::string catalog_area_text() const;  // the grey text of the first three cases

    // --- actions ---
    void press_sign_in();
    // The login address for the clipboard; none before the server has given it.
    std::optional<std::string> press_copy_sign_in_link();
    // Cancel of a waiting sign-in (Escape too).
    void cancel_sign_in();
    void press_sign_out();
    // The server refused the session's token (401 or 403) to a request other than the catalog:
    // the session ends as on a refused catalog, and Sign in is offered again.
    void session_refused();
    // Refresh, or Cancel of the catalog fetch that is running.
    void press_refresh();
    // The Mods tab was opened: the catalog is fetched once, unless it is there or on its way.
    void catalog_wanted();
    void start_catalog_fetch(std::optional<std::string> token, bool refresh);
    void cancel();

    // --- results, as the queue hands them over ---
    void on_catalog(CatalogOutcome message);
    void on_sign_in(Outcome<SignedIn> message);

    // Tests: a session or catalog as if a sign-in or fetch had brought it.
    void set_session_for_test(Session session) { session_ = std::move(session); }
    void set_catalog_mods_for_test(std::optional<std::vector<CatalogMod>> mods) {
        catalog_mods_ = std::move(mods);
        ++catalog_generation_;
    }
    void set_catalog_sets_for_test(std::vector<ModSet> sets) {
        catalog_sets_ = std::move(sets);
        ++catalog_generation_;
    }
    void set_catalog_games_for_test(std::vector<CatalogGame> games) { catalog_games_ = std::move(games); }

  private:
    // Ends the session the server refused and looks at the catalog as a guest.
    void end_refused_session();
    const Services& services_;
    JobQueue& jobs_;
    std::optional<StatusLine>& status_;
    std::function<void()> catalog_arrived_;
    std::optional<Session> session_;
    bool session_unconfirmed_ = false;
    std::optional<std::vector<CatalogMod>> catalog_mods_;
    std::uint64_t catalog_generation_ = 0;
    std::vector<CatalogGame> catalog_games_;
    std::vector<ModSet> catalog_sets_;
    std::optional<std::string> catalog_failure_;
    std::optional<JobHandle> catalog_job_;
    std::optional<JobHandle> sign_in_job_;
    // The waiting sign-in's login address, handed over by its worker.
    struct LoginAddress {
        std::mutex mutex;
        std::string url;
    };
    std::shared_ptr<LoginAddress> login_address_;
    std::optional<std::string> login_url() const;
};

}  // namespace vortelin
