#include "app/account_model.hpp"

#include <utility>

#include "mods/known_mods.hpp"
#include "support/log.hpp"

namespace vortelin {
namespace {

constexpr std::string_view kCheckingRoles = "Checking your Discord roles...";

}  // namespace

AccountModel::AccountModel(const Services& services, JobQueue& jobs, std::optional<StatusLine>& status,
                           std::function<void()> catalog_arrived)
    : services_(services), jobs_(jobs), status_(status), catalog_arrived_(std::move(catalog_arrived)) {
    session_ = load_session(services_.config_folder);
    session_unconfirmed_ = session_.has_value();
}

std::optional<std::string> AccountModel::token() const {
    return session_ ? std::optional(session_->token) : std::nullopt;
}

AccountArea AccountModel::account_area() const {
    AccountArea area;
    area.signed_in = session_.has_value();
    area.sign_in_text = sign_in_job_ ? "Waiting..." : "Sign in with Discord";
    area.sign_in_enabled = !sign_in_job_;
    area.waiting = sign_in_job_.has_value();
    if (sign_in_job_) {
        area.copy_link_enabled = login_url().has_value();
        const bool cancelling = sign_in_job_->control().cancel_requested();
        area.cancel_text = cancelling ? "Cancelling..." : "Cancel";
        area.cancel_enabled = !cancelling;
    }
    if (session_) area.user_label = "@" + session_->user;
    // A catalog that keeps the player waiting can be given up: Refresh turns into Cancel meanwhile.
    const bool cancelling = catalog_job_ && catalog_job_->control().cancel_requested();
    area.refresh_text = cancelling ? "Cancelling..." : catalog_job_ ? "Cancel" : "Refresh";
    area.refresh_enabled = !cancelling;
    return area;
}

void AccountModel::press_sign_in() {
    if (sign_in_job_) return;  // a second listener on the callback port cannot exist
    login_address_ = std::make_shared<LoginAddress>();
    const auto told = [address = login_address_, wake = services_.wake](const std::string& url) {
        {
            std::lock_guard lock(address->mutex);
            address->url = url;
        }
        if (wake) wake();  // the link can be copied now
    };
    sign_in_job_ = jobs_.start<SignedIn>(
        {"sign-in"}, [job = services_.jobs.sign_in, told](JobControl& control) { return job(told, control); },
        [this](Outcome<SignedIn> message) {
            sign_in_job_.reset();
            login_address_.reset();
            on_sign_in(std::move(message));
        });
    status_ = StatusLine::working("Complete the login in your browser");
}

std::optional<std::string> AccountModel::login_url() const {
    if (!login_address_) return std::nullopt;
    std::lock_guard lock(login_address_->mutex);
    if (login_address_->url.empty()) return std::nullopt;
    return login_address_->url;
}

std::optional<std::string> AccountModel::press_copy_sign_in_link() {
    if (!sign_in_job_) return std::nullopt;
    auto url = login_url();
    // The link itself carries the sign-in's state: it goes to the clipboard, never on screen.
    if (url) status_ = StatusLine::working("Sign-in link copied: open it in a browser on this computer");
    return url;
}

void AccountModel::cancel_sign_in() {
    if (sign_in_job_) sign_in_job_->cancel();
}

const std::vector<ModSet>& AccountModel::catalog_sets() const {
    static const std::vector<ModSet> kNone;
    return session_ && catalog_mods_ ? catalog_sets_ : kNone;
}

void AccountModel::press_sign_out() {
    delete_session(services_.config_folder);
    session_.reset();
    session_unconfirmed_ = false;
    catalog_mods_.reset();
    ++catalog_generation_;
    catalog_failure_.reset();
    status_.reset();
}

void AccountModel::press_refresh() {
    if (catalog_job_) {
        catalog_job_->cancel();
        return;
    }
    if (!session_) return;
    start_catalog_fetch(session_->token, true);
    catalog_mods_.reset();
    ++catalog_generation_;
    status_ = StatusLine::working(std::string(kCheckingRoles));
}

void AccountModel::catalog_wanted() {
    if (!catalog_mods_ && !catalog_job_) start_catalog_fetch(token(), false);
}

void AccountModel::start_catalog_fetch(std::optional<std::string> token, bool refresh) {
    catalog_job_ = jobs_.start<Catalog, CatalogFailure>(
        {"catalog"},
        [job = services_.jobs.fetch_catalog, config = services_.config_folder, token = std::move(token),
         refresh](JobControl& control) {
            auto catalog = job(token, refresh, control);
            // Names for the installed mods when no catalog is there; losing them costs only names.
            if (catalog && config) (void)remember_catalog(*config, catalog->mods);
            return catalog;
        },
        [this](CatalogOutcome message) {
            catalog_job_.reset();
            on_catalog(std::move(message));
        });
}

void AccountModel::cancel() {
    if (catalog_job_) catalog_job_->cancel();
}

CatalogArea AccountModel::catalog_area() const {
    if (catalog_job_) return CatalogArea::Loading;
    if (!catalog_mods_) return CatalogArea::NotAvailable;
    if (catalog_mods_->empty()) return CatalogArea::Empty;
    return CatalogArea::List;
}

std::string AccountModel::catalog_area_text() const {
    switch (catalog_area()) {
        case CatalogArea::Loading:
            return "Loading catalog...";
        case CatalogArea::NotAvailable:
            return "Catalog not available.";
        case CatalogArea::Empty:
            return session_ ? "No mods for your Discord roles. Just got a role? Sign out and back in."
                            : "Sign in with Discord to see the mods you can install.";
        case CatalogArea::List:
            return {};
    }
    return {};
}

void AccountModel::on_catalog(CatalogOutcome message) {
    if (message) {
        session_unconfirmed_ = false;
        catalog_mods_ = std::move(message->mods);
        ++catalog_generation_;
        catalog_games_ = std::move(message->games);
        catalog_sets_ = std::move(message->sets);
        // A set the server got wrong is left out; the rest of the catalog stands.
        for (const auto& dropped : message->dropped_sets) log_line("failure", "set left out: " + dropped);
        catalog_failure_.reset();
        if (status_ == StatusLine::working(std::string(kCheckingRoles))) status_.reset();
        if (catalog_arrived_) catalog_arrived_();
        return;
    }
    auto& failure = message.error();
    // A token the server refuses (401, 403) has expired, however long it served; a token restored
    // from disk that gets anything but a catalog or silence was not accepted either. Either way the
    // session ends, the account area offers Sign in again, and the catalog is looked at as a guest.
    const bool refused = failure.kind == CatalogFailureKind::Refused;
    if (session_ && (refused || (session_unconfirmed_ && !keeps_session(failure.kind)))) {
        end_refused_session();
        return;
    }
    // No answer, or a server in trouble: the session stays (still unconfirmed) and the player is told.
    catalog_failure_ = failure.text;
    status_ = StatusLine::error(std::move(failure.text));
}

void AccountModel::session_refused() {
    if (!session_) return;
    catalog_mods_.reset();
    end_refused_session();
}

void AccountModel::end_refused_session() {
    delete_session(services_.config_folder);
    session_.reset();
    session_unconfirmed_ = false;
    status_ = StatusLine::error("Session expired, sign in again");
    if (!catalog_job_) start_catalog_fetch(std::nullopt, false);
}

void AccountModel::on_sign_in(Outcome<SignedIn> message) {
    if (!message) {
        status_ = StatusLine::error(message.error() == kCancelled ? std::string("Sign-in cancelled")
                                                                  : std::move(message.error()));
        return;
    }
    status_ = StatusLine::ok("Signed in as " + message->user);
    session_ = Session{message->user, message->token};
    save_session(services_.config_folder, *session_);
    session_unconfirmed_ = false;
    catalog_mods_.reset();
    ++catalog_generation_;
    start_catalog_fetch(message->token, false);
}

}  // namespace vortelin
