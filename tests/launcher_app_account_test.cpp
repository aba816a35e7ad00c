#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "app/launcher_app.hpp"
#include "support/fake_services.hpp"
#include "support/free_port.hpp"
#include "support/loopback_server.hpp"
#include "support/temp_folder.hpp"

namespace vortelin {
namespace {

using testing::fake_services;
using testing::finish_tasks;
using testing::TempFolder;

// The catalog fetches a LauncherApp starts, as the worker saw them, and what each one answers.
class CatalogServer {
  public:
    struct Fetch {
        std::optional<std::string> token;
        bool refresh;
        // Lets a test compare the whole list at once, which checks the number and the order of the
        // fetches too.
        friend bool operator==(const Fetch&, const Fetch&) = default;
    };

    // answer: given the token, the catalog or a failure.
    explicit CatalogServer(std::function<CatalogOutcome(const std::optional<std::string>&)> answer)
        : answer_(std::move(answer)) {}

    // The installed function keeps a pointer to this object, so the server has to outlive the app.
    // The tests declare it before the app, and locals are destroyed in reverse order.
    void install(Services& services) {
        services.jobs.fetch_catalog = [this](std::optional<std::string> token, bool refresh, JobControl&) {
            // Runs on a worker while the test thread may call fetches(). The lock is held during
            // answer_ as well, so answers are given one at a time and must not call back into this
            // object.
            std::lock_guard lock(mutex_);
            // Noted before the answer is made, so a fetch that fails is in the list too.
            fetches_.push_back({token, refresh});
            return answer_(token);
        };
    }
    // Returns a copy made under the lock; a reference would be read without it.
    std::vector<Fetch> fetches() const {
        std::lock_guard lock(mutex_);
        return fetches_;
    }

  private:
    std::function<CatalogOutcome(const std::optional<std::string>&)> answer_;
    mutable std::mutex mutex_;
    std::vector<Fetch> fetches_;
};

// A catalog with a single mod, whose id tells a test which answer the app is holding.
Catalog catalog_of(std::string id) {
    return Catalog{{CatalogMod{.id = std::move(id)}}, {}};
}

TEST(LauncherAppAccount, SignInStoresTheSessionAndFetchesWithTheNewToken) {
    TempFolder config;
    CatalogServer catalogs(
        [](const auto& token) -> CatalogOutcome { return catalog_of(token.value_or("guest")); });
    auto services = fake_services(config.path());
    catalogs.install(services);
    services.jobs.sign_in = [](auto, JobControl&) { return Outcome<SignedIn>(SignedIn{"ann", "tok"}); };
    LauncherApp app(std::move(services));

    app.account().press_sign_in();
    EXPECT_EQ(app.status(), StatusLine::working("Complete the login in your browser"));
    EXPECT_EQ(app.account().account_area().sign_in_text, "Waiting...");
    EXPECT_FALSE(app.account().account_area().sign_in_enabled);
    finish_tasks(app);

    EXPECT_EQ(app.status(), StatusLine::ok("Signed in as ann"));
    EXPECT_EQ(app.account().session(), (Session{"ann", "tok"}));
    EXPECT_FALSE(app.account().session_unconfirmed());
    EXPECT_EQ(load_session(config.path()), (Session{"ann", "tok"}));
    EXPECT_EQ(catalogs.fetches(), (std::vector<CatalogServer::Fetch>{{"tok", false}}));
    ASSERT_TRUE(app.account().catalog_mods());
    EXPECT_EQ(app.account().catalog_mods()->front().id, "tok");

    // Refresh asks again with the flag; sign-out forgets the session and the list.
    app.account().press_refresh();
    EXPECT_EQ(app.status(), StatusLine::working("Checking your Discord roles..."));
    EXPECT_FALSE(app.account().catalog_mods());
    finish_tasks(app);
    EXPECT_EQ(catalogs.fetches().back(), (CatalogServer::Fetch{"tok", true}));

    app.account().press_sign_out();
    EXPECT_FALSE(app.account().session());
    EXPECT_FALSE(app.account().catalog_mods());
    EXPECT_FALSE(app.status());
    EXPECT_FALSE(config.exists("session.json"));
    app.click_tab(Tab::Mods);
    finish_tasks(app);
    EXPECT_EQ(catalogs.fetches().back(), (CatalogServer::Fetch{std::nullopt, false}));
}

// Only the server's word ends a stored session: a refusal or an answer that is not a catalog.
TEST(LauncherAppAccount, ARestoredSessionThatTheServerRefusesEnds) {
    for (const auto kind : {CatalogFailureKind::Refused, CatalogFailureKind::NotACatalog}) {
        SCOPED_TRACE(static_cast<int>(kind));
        TempFolder config;
        config.write("session.json", R"({"token":"old","user":"ann"})");
        CatalogServer catalogs([kind](const auto& token) -> CatalogOutcome {
            // Refuses the stored token but serves a guest, so the app can recover within the same
            // test.
            if (token)
                return std::unexpected(CatalogFailure{"server not reachable: x: status code 401", kind});
            return catalog_of("guest");
        });
        auto services = fake_services(config.path());
        catalogs.install(services);
        LauncherApp app(std::move(services));
        // A session read from disk counts as unconfirmed until the server has answered for it.
        ASSERT_TRUE(app.account().session_unconfirmed());

        app.click_tab(Tab::Mods);
        // Has to carry through two fetches: handling the refusal of the first one starts the guest
        // fetch.
        finish_tasks(app);

        // The player reads this instead of the server's text, and the guest catalog that arrives
        // afterwards must not clear it.
        EXPECT_EQ(app.status(), StatusLine::error("Session expired, sign in again"));
        EXPECT_FALSE(app.account().session());
        EXPECT_FALSE(app.account().session_unconfirmed());
        EXPECT_FALSE(config.exists("session.json"));
        EXPECT_EQ(catalogs.fetches(),
                  (std::vector<CatalogServer::Fetch>{{"old", false}, {std::nullopt, false}}));
        ASSERT_TRUE(app.account().catalog_mods());
        EXPECT_EQ(app.account().catalog_mods()->front().id, "guest");
    }
}

// No answer, or a server in trouble: the player stays signed in and reads why there is no catalog,
// also after switching tabs; the next answer decides.
TEST(LauncherAppAccount, ARestoredSessionSurvivesAServerThatDoesNotAnswer) {
    for (const auto kind : {CatalogFailureKind::NoAnswer, CatalogFailureKind::ServerError}) {
        SCOPED_TRACE(static_cast<int>(kind));
        TempFolder config;
        config.write("session.json", R"({"token":"old","user":"ann"})");
        CatalogServer catalogs([kind](const auto&) -> CatalogOutcome {
            return std::unexpected(CatalogFailure{"server not reachable: down", kind});
        });
        auto services = fake_services(config.path());
        catalogs.install(services);
        LauncherApp app(std::move(services));

        app.click_tab(Tab::Mods);
        finish_tasks(app);
        EXPECT_EQ(app.status(), StatusLine::error("server not reachable: down"));
        EXPECT_EQ(app.account().session(), (Session{"ann", "old"}));
        EXPECT_TRUE(app.account().session_unconfirmed());
        EXPECT_EQ(load_session(config.path()), (Session{"ann", "old"}));
        EXPECT_EQ(catalogs.fetches(), (std::vector<CatalogServer::Fetch>{{"old", false}}));
        EXPECT_EQ(app.account().catalog_area(), CatalogArea::NotAvailable);
        EXPECT_EQ(app.account().catalog_failure(), "server not reachable: down");

        app.click_tab(Tab::Region);
        EXPECT_FALSE(app.status());
        EXPECT_EQ(app.account().catalog_failure(), "server not reachable: down");
    }
}

TEST(LauncherAppAccount, AfterAFreshSignInAFailedFetchOnlyShowsItsText) {
    TempFolder config;
    CatalogServer catalogs([](const auto&) -> CatalogOutcome {
        return std::unexpected(CatalogFailure{"catalog has no mod list", CatalogFailureKind::NotACatalog});
    });
    auto services = fake_services(config.path());
    catalogs.install(services);
    services.jobs.sign_in = [](auto, JobControl&) { return Outcome<SignedIn>(SignedIn{"ann", "tok"}); };
    LauncherApp app(std::move(services));

    app.account().press_sign_in();
    finish_tasks(app);

    EXPECT_EQ(app.status(), StatusLine::error("catalog has no mod list"));
    EXPECT_EQ(app.account().session(), (Session{"ann", "tok"}));
    EXPECT_TRUE(config.exists("session.json"));
    EXPECT_FALSE(app.account().catalog_mods());
    EXPECT_EQ(catalogs.fetches().size(), 1u);
}

// A session that served a catalog and is later refused (the server forgot it, the token expired)
// ends with a word about signing in again; any other failure keeps it.
TEST(LauncherAppAccount, ASessionRefusedLaterEndsAndOffersSignIn) {
    struct Case {
        CatalogFailureKind kind;
        bool ends;
    };
    const Case cases[] = {{CatalogFailureKind::Refused, true},
                          {CatalogFailureKind::ServerError, false},
                          {CatalogFailureKind::NoAnswer, false},
                          {CatalogFailureKind::NotACatalog, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        TempFolder config;
        std::atomic<bool> refuse = false;
        CatalogServer catalogs([&](const auto& token) -> CatalogOutcome {
            if (token && refuse)
                return std::unexpected(
                    CatalogFailure{"server not reachable: http://s/catalog: status code 401", c.kind});
            return catalog_of(token ? "member" : "guest");
        });
        auto services = fake_services(config.path());
        catalogs.install(services);
        services.jobs.sign_in = [](auto, JobControl&) { return Outcome<SignedIn>(SignedIn{"ann", "tok"}); };
        LauncherApp app(std::move(services));
        app.account().press_sign_in();
        finish_tasks(app);
        ASSERT_EQ(app.account().catalog_mods()->front().id, "member");

        refuse = true;
        app.account().press_refresh();
        finish_tasks(app);
        if (c.ends) {
            EXPECT_EQ(app.status(), StatusLine::error("Session expired, sign in again"));
            EXPECT_FALSE(app.account().session());
            EXPECT_FALSE(app.account().account_area().signed_in);
            EXPECT_EQ(app.account().account_area().sign_in_text, "Sign in with Discord");
            EXPECT_FALSE(config.exists("session.json"));
            ASSERT_TRUE(app.account().catalog_mods());
            EXPECT_EQ(app.account().catalog_mods()->front().id, "guest");
        } else {
            EXPECT_EQ(app.status(),
                      StatusLine::error("server not reachable: http://s/catalog: status code 401"));
            EXPECT_EQ(app.account().session(), (Session{"ann", "tok"}));
            EXPECT_TRUE(config.exists("session.json"));
        }
    }
}

// A download the server refuses (401, 403) with the session's token ends the session the same way;
// other failures of the job are only its text.
TEST(LauncherAppAccount, ADownloadRefusedWithTheTokenEndsTheSession) {
    for (const bool refused : {true, false}) {
        SCOPED_TRACE(refused);
        TempFolder config;
        CatalogServer catalogs([](const auto& token) -> CatalogOutcome {
            return Catalog{
                {CatalogMod{
                    .id = token ? "member" : "guest", .version = "1", .game_versions = {"2021.4.12"}}},
                {}};
        });
        auto services = fake_services(config.path());
        catalogs.install(services);
        services.jobs.sign_in = [](auto, JobControl&) { return Outcome<SignedIn>(SignedIn{"ann", "tok"}); };
        const std::string failure =
            std::string("could not download Mod member: http://s/download/member?token=***: ") +
            (refused ? "status code 401" : "status code 500");
        services.jobs.mod_job = [failure](ModJob, JobControl&) -> Outcome<ModJobDone> {
            return Failure(failure);
        };
        LauncherApp app(std::move(services));
        app.folder().set_version_for_test(GameVersion::V2021_4_12);
        app.folder().set_check_for_test(GameCheck::ReadyToInstall);
        app.account().press_sign_in();
        finish_tasks(app);
        ASSERT_TRUE(app.mods().mod_row(app.account().catalog_mods()->front(), InstalledMods{}).enabled);
        app.mods().press_mod_button(app.account().catalog_mods()->front(), InstalledMods{});
        finish_tasks(app);
        if (refused) {
            EXPECT_EQ(app.status(), StatusLine::error("Session expired, sign in again"));
            EXPECT_FALSE(app.account().session());
            EXPECT_FALSE(config.exists("session.json"));
            ASSERT_TRUE(app.account().catalog_mods());
            EXPECT_EQ(app.account().catalog_mods()->front().id, "guest");
        } else {
            EXPECT_EQ(app.status(), StatusLine::error(failure));
            EXPECT_EQ(app.account().session(), (Session{"ann", "tok"}));
        }
    }
}

TEST(LauncherAppAccount, AFailedSignInChangesNothingButTheStatus) {
    TempFolder config;
    config.write("session.json", R"({"token":"old","user":"bob"})");
    auto services = fake_services(config.path());
    services.jobs.sign_in = [](auto, JobControl&) {
        return Outcome<SignedIn>(Failure("Discord did not return a code"));
    };
    LauncherApp app(std::move(services));

    app.account().press_sign_in();
    finish_tasks(app);

    EXPECT_EQ(app.status(), StatusLine::error("Discord did not return a code"));
    EXPECT_EQ(app.account().session(), (Session{"bob", "old"}));
    EXPECT_TRUE(app.account().session_unconfirmed());
    EXPECT_EQ(load_session(config.path()), (Session{"bob", "old"}));
    EXPECT_FALSE(app.account().catalog_loading());
}

// Opening the Mods tab with a stored session while the community server cannot be reached keeps
// the session; only the server's refusal ends it. Real requests to a real (or no) server.
TEST(OfflineStart, KeepsTheSessionUnlessTheServerRefusesIt) {
    struct Case {
        std::string what;
        int status;  // 0: nothing listens on the port
        bool kept;
    };
    const Case cases[] = {{"nothing listening", 0, true},
                          {"server error", 500, true},
                          {"unavailable", 503, true},
                          {"token refused", 401, false},
                          {"forbidden", 403, false}};
    for (const auto& [what, status, kept] : cases) {
        SCOPED_TRACE(what);
        testing::LoopbackServer server;
        server.server().Get("/catalog", [&](const httplib::Request& request, httplib::Response& response) {
            // The guest fetch that follows an ended session gets a catalog.
            if (request.has_param("token")) {
                response.status = status;
            } else {
                response.set_content(R"({"mods":[]})", "application/json");
            }
        });
        server.start();
        const auto base =
            status == 0 ? "http://127.0.0.1:" + std::to_string(testing::free_port()) : server.base_url();
        TempFolder config;
        config.write("session.json", R"({"token":"t0ken","user":"ann"})");
        auto services = fake_services(config.path());
        services.jobs.fetch_catalog = real_jobs(base).fetch_catalog;
        LauncherApp app(std::move(services));
        app.click_tab(Tab::Mods);
        finish_tasks(app);
        ASSERT_TRUE(app.status());
        if (kept) {
            EXPECT_TRUE(config.exists("session.json"));
            EXPECT_EQ(app.account().session(), (Session{"ann", "t0ken"}));
            EXPECT_TRUE(app.status()->text.starts_with("server not reachable: ")) << app.status()->text;
            EXPECT_EQ(app.account().catalog_failure(), app.status()->text);
        } else {
            EXPECT_FALSE(config.exists("session.json"));
            EXPECT_FALSE(app.account().session());
            EXPECT_EQ(app.status(), StatusLine::error("Session expired, sign in again"));
            ASSERT_TRUE(app.account().catalog_mods());  // the guest catalog
        }
    }
}

}  // namespace
}  // namespace vortelin
