/*
 * Checks the launcher's start-up state and the way background jobs report back, with fake services
 * in place of the real ones. A test swaps single jobs before the services are moved into
 * LauncherApp, because the app owns them afterwards. Start-up already sets jobs going; their
 * results are taken in while the test polls, directly or through finish_tasks. Promises hold a
 * worker back where a test needs to decide when it answers.
 */
#include "app/launcher_app.hpp"

#include <gtest/gtest.h>

#include <future>
#include <memory>

#include "support/fake_services.hpp"
#include "support/temp_folder.hpp"

namespace vortelin {
namespace {

using testing::fake_services;
using testing::finish_tasks;
using testing::TempFolder;
using testing::wait_for_workers;

// The config path is a folder under root that the test never creates, so finding it at the end
// would mean that starting up had written something.
TEST(LauncherAppStart, FirstRunUsesDefaultsAndWritesNothing) {
    TempFolder root;
    const auto config = root / "Vortelin Launcher";
    LauncherApp app(fake_services(config));
    EXPECT_EQ(app.tab(), Tab::Region);
    EXPECT_EQ(app.folder().text(), "C:\\Program Files (x86)\\Steam\\steamapps\\common\\Among Us");
    EXPECT_FALSE(app.account().session());
    EXPECT_FALSE(app.account().session_unconfirmed());
    EXPECT_FALSE(app.status());
    // The folder check runs once at start (the default folder does not hold the game here); the
    // release check and the search for installed copies of the game start by themselves.
    EXPECT_EQ(app.folder().last_check(), GameCheck::ExeMissing);
    EXPECT_TRUE(app.update().checking());
    EXPECT_TRUE(app.found_copies().searching());
    finish_tasks(app);
    EXPECT_FALSE(std::filesystem::exists(config));
}

TEST(LauncherAppStart, RestoresFolderAndUnconfirmedSession) {
    TempFolder config;
    // The raw string hands the JSON parser two backslashes, which it reads as one, so the text to
    // restore is D:\Games with a space on each side; the spaces must survive.
    config.write("settings.json", R"({"gameFolder":" D:\\Games "})");
    config.write("session.json", R"({"token":"t","user":"ann"})");
    LauncherApp app(fake_services(config.path()));
    EXPECT_EQ(app.folder().text(), " D:\\Games ");
    ASSERT_TRUE(app.account().session());
    EXPECT_EQ(app.account().session()->user, "ann");
    EXPECT_TRUE(app.account().session_unconfirmed());
    finish_tasks(app);
}

TEST(LauncherAppTasks, ReplacedCatalogFetchIsDiscarded) {
    TempFolder config;
    auto services = fake_services(config.path());
    auto guest_gate = std::make_shared<std::promise<void>>();
    services.jobs.fetch_catalog = [gate = guest_gate->get_future().share()](
                                      std::optional<std::string> token, bool, JobControl&) -> CatalogOutcome {
        if (!token) {
            // The guest fetch finishes late, after the signed-in one replaced it.
            gate.wait();
            return Catalog{{CatalogMod{.id = "guest"}}, {}};
        }
        return Catalog{{CatalogMod{.id = "member"}}, {}};
    };
    LauncherApp app(std::move(services));
    app.click_tab(Tab::Mods);
    app.account().start_catalog_fetch("token", false);
    // Has to return although the guest worker still blocks on its gate: the replaced fetch no
    // longer counts as a running task. The gate opens next, and wait_for_workers then waits for
    // that worker too, so that the last poll comes after its late result and must not let it in.
    finish_tasks(app);
    guest_gate->set_value();
    wait_for_workers(app);
    app.poll_tasks();
    ASSERT_TRUE(app.account().catalog_mods());
    ASSERT_EQ(app.account().catalog_mods()->size(), 1u);
    EXPECT_EQ(app.account().catalog_mods()->front().id, "member");
}

TEST(LauncherAppTasks, PollingNeverWaitsForAWorker) {
    TempFolder config;
    auto services = fake_services(config.path());
    auto release = std::make_shared<std::promise<void>>();
    services.jobs.check_release = [gate = release->get_future().share()] {
        gate.wait();
        return std::optional<LauncherRelease>(LauncherRelease{"2.0.0", "f.exe", ""});
    };
    LauncherApp app(std::move(services));
    const auto started = std::chrono::steady_clock::now();
    // The release check cannot end before the promise is set below, so a poll that waited for it
    // would hang the test here.
    for (int i = 0; i < 100; ++i) app.poll_tasks();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
    EXPECT_TRUE(app.update().checking());
    release->set_value();
    finish_tasks(app);
    ASSERT_TRUE(app.update().available_release());
    EXPECT_EQ(app.update().available_release()->version, "2.0.0");
}

TEST(LauncherAppTasks, AJobThatThrowsDeliversAFailure) {
    TempFolder config;
    auto services = fake_services(config.path());
    services.jobs.sign_in = [](auto, JobControl&) -> Outcome<SignedIn> { throw std::runtime_error("boom"); };
    LauncherApp app(std::move(services));
    app.account().press_sign_in();
    finish_tasks(app);
    ASSERT_TRUE(app.status());
    EXPECT_EQ(app.status()->kind, StatusKind::Error);
    EXPECT_EQ(app.status()->text, "internal error in sign-in: boom");
}

}  // namespace
}  // namespace vortelin
