// The Mods tab and the account area.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "mods/kept_packages.hpp"
#include "mods/mod_versions.hpp"
#include "support/faulty_server.hpp"
#include "support/game_files.hpp"
#include "ui/ui_harness.hpp"

namespace vortelin {
namespace {

// Drives the Mods tab and the account area through a UI harness, with fake jobs in place of the
// network and the real installer. The ModRow tests ask mod_row directly for label, colour and
// buttons; the others click, let jobs finish, draw a frame and look at what was drawn. A click
// starts a job, finish_tasks brings its result into the app, and only the next frame shows it, so
// that order matters throughout. Settings and installed records are real files in temporary
// folders. This helper builds the catalog entries: id "a" becomes "Mod a", version 1.0.
CatalogMod mod(std::string id, std::vector<std::string> versions) {
    return CatalogMod{.id = id,
                      .name = "Mod " + id,
                      .summary = "About " + id,
                      .version = "1.0",
                      .game_versions = std::move(versions)};
}

// One app serves all the cases, so each case sets the version, the check and the job anew before
// it asks for the row.
TEST(ModRow, LabelEnabledAndFillFollowTheRules) {
    struct Case {
        std::string_view what;
        bool installed;
        bool working;
        bool other_job;
        std::optional<GameVersion> version;
        GameCheck check;
        std::vector<std::string> versions;
        std::string label;
        bool enabled;
    };
    const auto v12 = GameVersion::V2021_4_12;
    // The three flags are installed, its own job running and another job running. A mod that is
    // installed keeps "Remove" even with the exe missing and no fitting version, while a running
    // job disables the button whatever its label.
    const Case cases[] = {
        {"compatible, ready",
         false,
         false,
         false,
         v12,
         GameCheck::ReadyToInstall,
         {"2021.4.12"},
         "Install",
         true},
        {"compatible, region in",
         false,
         false,
         false,
         v12,
         GameCheck::RegionInstalled,
         {"2021.4.12"},
         "Install",
         true},
        {"compatible, no BepInEx",
         false,
         false,
         false,
         v12,
         GameCheck::BepInExMissing,
         {"2021.4.12"},
         "Install",
         false},
        {"needs a game copy",
         false,
         false,
         false,
         v12,
         GameCheck::ReadyToInstall,
         {"2021.3.5"},
         "Install + game",
         true},
        {"game copy, unchecked",
         false,
         false,
         false,
         std::nullopt,
         GameCheck::NotChecked,
         {"2021.3.5"},
         "Install + game",
         true},
        {"no package anywhere",
         false,
         false,
         false,
         v12,
         GameCheck::ReadyToInstall,
         {"2020.1.1"},
         "Not this folder",
         false},
        {"installed", true, false, false, v12, GameCheck::ExeMissing, {"2020.1.1"}, "Remove", true},
        {"its own job",
         false,
         true,
         false,
         v12,
         GameCheck::ReadyToInstall,
         {"2021.4.12"},
         "Working...",
         false},
        {"another job", false, false, true, v12, GameCheck::ReadyToInstall, {"2021.4.12"}, "Install", false},
        {"installed, another job",
         true,
         false,
         true,
         v12,
         GameCheck::ReadyToInstall,
         {"2021.4.12"},
         "Remove",
         false},
    };
    TempFolder config;
    LauncherApp app(fake_services(config.path()));
    // Two packages for 2021.3.5 show that the first one listed is taken. There is none for
    // 2020.1.1, so a mod that needs that version gets "Not this folder".
    app.account().set_catalog_games_for_test(
        {CatalogGame{"2021.3.5", "games/2021.3.5.zip", ""}, CatalogGame{"2021.3.5", "other.zip", ""}});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        app.folder().set_version_for_test(c.version);
        app.folder().set_check_for_test(c.check);
        const auto row_mod = mod("m", c.versions);
        // Clears the job the previous case may have started; otherwise its state would leak into
        // this row.
        app.mods().drop_job_for_test();
        if (c.working || c.other_job) {
            // A job under the id "m" is the row's own and gives "Working..."; under "other" it
            // only blocks the button. The body fails at once, but nothing polls for its result
            // before the row is read, so the job still counts as running.
            app.mods().start_job_body(c.working ? "m" : "other",
                                      [](JobControl&) -> Outcome<ModJobDone> { return Failure("x"); });
        }
        // The installed mods are handed in directly, so no files are needed for this table.
        const auto row = app.mods().mod_row(
            row_mod,
            InstalledMods{.ids = c.installed ? std::set<std::string>{"m"} : std::set<std::string>{}});
        EXPECT_EQ(row.label, c.label);
        EXPECT_EQ(row.enabled, c.enabled);
        // The colour depends on installed alone: a disabled "Remove" is still red and a disabled
        // "Install" still green.
        EXPECT_EQ(row.fill, c.installed ? palette::kRed : palette::kGreen);
        if (c.label == "Install + game") {
            ASSERT_TRUE(row.game_package);
            EXPECT_EQ(row.game_package->file, "games/2021.3.5.zip");  // the first matching package
        }
    }
    // The last case leaves its job behind; it is dropped before the remaining tasks are finished.
    app.mods().drop_job_for_test();
    finish_tasks(app);
}

// An installed mod whose catalog version differs from the one remembered offers "Update" beside
// "Remove"; a mod installed with its own game copy offers that copy instead of the download.
TEST(ModRow, UpdateAndGameCopy) {
    // remembered is the version noted at install time, empty when none was noted. old_version is
    // what the row is expected to show as outdated, and update_enabled whether the update may
    // start now.
    struct Case {
        std::string_view what;
        bool installed;
        std::optional<std::string> remembered;
        std::vector<std::string> versions;
        bool other_job;
        bool copy;
        std::string label;
        std::optional<std::string> old_version;
        bool update_enabled;
    };
    // mod() gives the catalog version 1.0, so a remembered 0.9 is outdated and 1.0 is not. With
    // {"2021.3.5"} against a 2021.4.12 folder the row still reports 0.9 as old, but the update is
    // disabled. With nothing remembered there is nothing to compare, so no update is offered.
    const Case cases[] = {
        {"older version installed", true, "0.9", {"2021.4.12"}, false, false, "Remove", "0.9", true},
        {"while another job runs", true, "0.9", {"2021.4.12"}, true, false, "Remove", "0.9", false},
        {"the new one does not fit the folder",
         true,
         "0.9",
         {"2021.3.5"},
         false,
         false,
         "Remove",
         "0.9",
         false},
        {"same version", true, "1.0", {"2021.4.12"}, false, false, "Remove", std::nullopt, false},
        {"installed before versions were kept",
         true,
         std::nullopt,
         {"2021.4.12"},
         false,
         false,
         "Remove",
         std::nullopt,
         false},
        {"its game copy is there",
         false,
         std::nullopt,
         {"2021.3.5"},
         false,
         true,
         "Play",
         std::nullopt,
         false},
        {"no copy yet",
         false,
         std::nullopt,
         {"2021.3.5"},
         false,
         false,
         "Install + game",
         std::nullopt,
         false},
    };
    TempFolder config;
    LauncherApp app(fake_services(config.path()));
    app.folder().set_version_for_test(GameVersion::V2021_4_12);
    app.folder().set_check_for_test(GameCheck::ReadyToInstall);
    app.account().set_catalog_games_for_test({CatalogGame{"2021.3.5", "games/2021.3.5.zip", ""}});
    // The app's catalog stays the same for all cases; the versions that vary come with the mod
    // passed to mod_row.
    app.account().set_catalog_mods_for_test(std::vector<CatalogMod>{mod("m", {"2021.4.12"})});
    const GameCopy copy{"/games/2021.3.5-Mod-m-1.0", "2021.3.5-Mod-m-1.0", GameCheck::ReadyToInstall};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Built afresh for each case, so ids, versions and copies from an earlier case cannot
        // carry over.
        InstalledMods installed;
        if (c.installed) installed.ids = {"m"};
        if (c.remembered) installed.versions = {{"m", *c.remembered}};
        if (c.copy) installed.copies = {{"m", copy}};
        app.mods().drop_job_for_test();
        if (c.other_job) {
            app.mods().start_job_body("other",
                                      [](JobControl&) -> Outcome<ModJobDone> { return Failure("x"); });
        }
        const auto row = app.mods().mod_row(mod("m", c.versions), installed);
        EXPECT_EQ(row.label, c.label);
        EXPECT_EQ(row.old_version, c.old_version);
        EXPECT_EQ(row.update_enabled, c.update_enabled);
        // A row carries a copy exactly when the installed record has one for this mod; "no copy
        // yet" has the same versions and falls back to "Install + game".
        EXPECT_EQ(row.copy.has_value(), c.copy);
        if (c.copy) {
            // Here (not Windows) only Steam's copy starts: Play is there, disabled, with its reason.
            EXPECT_FALSE(row.enabled);
            EXPECT_EQ(row.play_reason, "Only the Steam copy can be started on Linux");
        }
    }
    app.mods().drop_job_for_test();
    finish_tasks(app);
}

// Fixture for the tests of the whole tab, with one folder for the launcher's settings and one for
// a game. Both outlive an app made in a test body, and two apps made in one test share them, which
// is how a test can restart the launcher.
class ModsTab : public ::testing::Test {
  protected:
    LauncherApp make_app(Catalog catalog) {
        auto services = fake_services(config.path());
        // The catalog is captured by value because the job runs after make_app has returned, when
        // the parameter is gone.
        services.jobs.fetch_catalog = [catalog](std::optional<std::string>, bool,
                                                JobControl&) -> CatalogOutcome { return catalog; };
        return LauncherApp(std::move(services));
    }
    TempFolder config;
    TempFolder game;
};

// Walks one app through the texts in order: signed out with an empty catalog, signed in with the
// same empty catalog, then signed out again with the catalog dropped.
TEST_F(ModsTab, CatalogAreaTexts) {
    auto app = make_app(Catalog{});
    UiHarness ui(app);
    ui.click("tab:Mods");
    finish_tasks(app);
    ui.frame();
    EXPECT_TRUE(ui.shows("Sign in with Discord to see the mods you can install."));
    // Sets the session without a fetch, so the empty catalog that is already loaded now reads as
    // "no mods for your roles" instead of a request to sign in.
    app.account().set_session_for_test(Session{"ann", "t"});
    ui.frame();
    EXPECT_TRUE(ui.shows("No mods for your Discord roles. Just got a role? Sign out and back in."));
    ui.click("sign_out");
    ui.frame();
    EXPECT_TRUE(ui.shows("Catalog not available."));
    EXPECT_FALSE(app.account().session());
    EXPECT_FALSE(app.account().catalog_loading());  // no fetch until the tab is pressed again
    // Pressing the tab starts the fetch in the click itself, so it is visible as loading before
    // any task is finished.
    ui.click("tab:Mods");
    EXPECT_TRUE(app.account().catalog_loading());
    finish_tasks(app);
}

TEST_F(ModsTab, StatusShowsOnlyUnderTheModCards) {
    auto app = make_app(Catalog{{mod("a", {"2021.4.12"})}, {}});
    UiHarness ui(app);
    ui.click("tab:Mods");
    finish_tasks(app);
    app.set_status_for_test(StatusLine::error("something failed"));
    ui.frame();
    EXPECT_TRUE(ui.shows("Mod a"));
    EXPECT_TRUE(ui.shows("v1.0  \u00B7  Among Us 2021.4.12"));
    const auto status = ui.item("something failed");
    ASSERT_TRUE(status);
    // Y grows downwards: the top of the status line must lie below the bottom of the first card's
    // button.
    EXPECT_GT(status->min.y, ui.item("mod_button_0")->max.y);

    // No catalog is not the same as an empty one: the tab then shows its own message, and the
    // status line goes with the cards.
    app.account().set_catalog_mods_for_test(std::nullopt);
    ui.frame();
    EXPECT_TRUE(ui.shows("Catalog not available."));
    EXPECT_FALSE(ui.shows("something failed"));
}

// The catalog card says why there is no catalog, and keeps saying it across tab switches (the
// status line is cleared by them).
TEST_F(ModsTab, SaysWhyTheCatalogIsNotAvailable) {
    auto services = fake_services(config.path());
    services.jobs.fetch_catalog = [](std::optional<std::string>, bool, JobControl&) -> CatalogOutcome {
        // A failure leaves the app without a catalog, unlike an empty Catalog, which would bring
        // up the text about signing in or roles.
        return std::unexpected(
            CatalogFailure{"server not reachable: http://127.0.0.1:9/catalog: Connection Failed"});
    };
    LauncherApp app(std::move(services));
    UiHarness ui(app);
    ui.click("tab:Mods");
    finish_tasks(app);
    ui.frame();
    EXPECT_TRUE(ui.shows("Catalog not available."));
    EXPECT_TRUE(ui.shows("server not reachable: http://127.0.0.1:9/catalog: Connection Failed"));
    ui.click("tab:Region");
    // The reason has to be kept apart from the status line, which the switch to the Region tab has
    // just cleared.
    EXPECT_FALSE(app.status());
    ui.click("tab:Mods");  // tries again, and says why again
    finish_tasks(app);
    ui.frame();
    EXPECT_TRUE(ui.shows("server not reachable: http://127.0.0.1:9/catalog: Connection Failed"));
}

// The outdated row shows both versions; Update runs the mod job as an update of that mod.
TEST_F(ModsTab, UpdateShowsBothVersionsAndRunsTheJobAsAnUpdate) {
    testing::write_game(game);
    // The first file lists the files of each installed mod, the second the version it was
    // installed at. With 0.9 here and 1.0 in the catalog, the row is outdated.
    game.write("BepInEx/vortelin-installed.json", R"({"a":["a.dll"]})");
    game.write("BepInEx/vortelin-versions.json", R"({"a":"0.9"})");
    auto services = fake_services(config.path());
    services.jobs.fetch_catalog = [](std::optional<std::string>, bool, JobControl&) -> CatalogOutcome {
        return Catalog{{mod("a", {"2021.4.12"})}, {}};
    };
    // Filled in by the fake job, so it may be read only after finish_tasks. It is declared before
    // the app, which therefore goes first.
    std::optional<ModJob> asked;
    services.jobs.mod_job = [&](ModJob job, JobControl&) -> Outcome<ModJobDone> {
        asked = job;
        // One file and version 1.0 in this result are what the status line at the end reports as
        // "updated to 1.0 - 1 file".
        return ModInstalled{{"a.dll"}, job.folder, job.mod.version};
    };
    // The app gets its folder from the saved settings here, so they must be written before it is
    // constructed.
    config.write("settings.json", nlohmann::json{{"gameFolder", game.path().string()}}.dump());
    LauncherApp app(std::move(services));
    UiHarness ui(app);
    ui.click("tab:Mods");
    finish_tasks(app);
    ui.frame();
    EXPECT_TRUE(ui.shows("v0.9 \u2192 v1.0  \u00B7  Among Us 2021.4.12"));
    ASSERT_TRUE(ui.item("mod_update_0"));
    EXPECT_EQ(ui.item("mod_button_0")->label, "Remove");
    ui.click("mod_update_0");
    finish_tasks(app);
    ASSERT_TRUE(asked);
    // Update and remove go through the same mod_job hook; the flags alone tell them apart.
    EXPECT_TRUE(asked->update);
    EXPECT_FALSE(asked->remove);
    EXPECT_EQ(asked->mod.id, "a");
    EXPECT_EQ(app.status(), StatusLine::ok("Mod a updated to 1.0 - 1 file"));
}

// "Roll back to <version>" appears once an update kept the version it replaced, and runs the mod
// job as a roll back.
TEST_F(ModsTab, RollBackIsOfferedOnceAnUpdateKeptTheOldVersion) {
    testing::write_game(game);
    game.write("BepInEx/vortelin-installed.json", R"({"a":["a.dll"]})");
    game.write("BepInEx/vortelin-versions.json", R"({"a":"1.0"})");
    const auto cache = config.path() / "downloads";
    // What installing 1.0 kept: its own package, nothing to go back to.
    const auto keep = [&](const std::string& version, char fill) {
        // Puts a small package file into the download cache and gets back the name it is kept
        // under. The fill character makes the 64-character strings of the two versions differ.
        const auto name = copy_for_keeping(cache, "a", {version, std::string(64, fill), "a.zip", {}},
                                           game.write("package-" + version, "zip " + version));
        // Guards the dereference below. A failed ASSERT ends only this lambda; the test itself
        // goes on.
        ASSERT_TRUE(name);
        remember_kept_package(cache, "a", {version, std::string(64, fill), "a.zip", *name}, false);
    };
    keep("1.0", 'a');
    auto services = fake_services(config.path());
    // The app must look in the same cache the test fills, or it would find no older package to
    // offer.
    services.download_cache = cache;
    auto catalog_mod = mod("a", {"2021.4.12"});
    // Raises the catalog above the installed 1.0, so the first row offers an update.
    catalog_mod.version = "2.0";
    services.jobs.fetch_catalog = [catalog_mod](std::optional<std::string>, bool,
                                                JobControl&) -> CatalogOutcome {
        return Catalog{{catalog_mod}, {}};
    };
    std::optional<ModJob> asked;
    services.jobs.mod_job = [&](ModJob job, JobControl&) -> Outcome<ModJobDone> {
        asked = job;
        // The bookkeeping of a real update.
        EXPECT_TRUE(remember_mod_version(game.path(), "a", "2.0"));
        // Now the cache knows 2.0 as well as 1.0. Since 2.0 is the version remembered as
        // installed, 1.0 is the one left to go back to.
        keep("2.0", 'b');
        return ModInstalled{{"a.dll"}, job.folder, job.mod.version};
    };
    config.write("settings.json", nlohmann::json{{"gameFolder", game.path().string()}}.dump());
    LauncherApp app(std::move(services));
    UiHarness ui(app);
    ui.click("tab:Mods");
    finish_tasks(app);
    ui.frame();
    ASSERT_TRUE(ui.item("mod_update_0"));
    // Before the update the only kept package is the installed version itself, so there is no
    // button yet.
    EXPECT_FALSE(ui.item("mod_roll_back_0"));

    ui.click("mod_update_0");
    finish_tasks(app);
    ui.frame();
    ui.frame();
    EXPECT_FALSE(ui.item("mod_update_0"));
    const auto roll_back = ui.item("mod_roll_back_0");
    ASSERT_TRUE(roll_back);
    EXPECT_EQ(roll_back->label, "Roll back to 1.0");

    // Forgets the update job, so the checks below cannot pass on its leftovers if the second click
    // starts nothing.
    asked.reset();
    ui.click("mod_roll_back_0");
    finish_tasks(app);
    ASSERT_TRUE(asked);
    EXPECT_TRUE(asked->roll_back);
    EXPECT_FALSE(asked->update);
    // The job gets the cache with it, as that is where the kept package lies.
    EXPECT_EQ(asked->download_cache, cache);
}

TEST_F(ModsTab, EveryEditSavesAndChecksTheFolder) {
    testing::write_game(game);
    auto app = make_app(Catalog{});
    app.folder().type_text(game.path().string());
    UiHarness ui(app);
    ui.click("tab:Mods");
    finish_tasks(app);
    // Puts the caret at the end of the path, so what is typed next extends it instead of replacing
    // it.
    ui.click_to_append("mods_folder");
    ui.type(" ");  // a trailing space still names the same folder
    // The text is saved exactly as typed, with the space. The check ignores that space and still
    // finds the game, which has no BepInEx.
    EXPECT_EQ(load_settings(config.path()), game.path().string() + " ");
    EXPECT_EQ(app.folder().last_check(), GameCheck::BepInExMissing);
    ui.frame();
    const auto state = ui.item("2021.4.12");  // the Mods tab shows the version, in green
    ASSERT_TRUE(state);
    EXPECT_EQ(state->colour, palette::kGreen);
    // The space is now inside the name: the path ends in " x", a folder that does not exist, so
    // the exe is reported missing. No task is finished in between, so both the save and the check
    // happen with the edit itself.
    ui.type("x");
    EXPECT_EQ(load_settings(config.path()), game.path().string() + " x");
    EXPECT_EQ(app.folder().last_check(), GameCheck::ExeMissing);
    ui.frame();
    EXPECT_TRUE(ui.shows("Among Us.exe not found here"));
}

TEST_F(ModsTab, ManyModsScrollInsideTheTab) {
    Catalog catalog;
    // Thirty cards are far more than fit, so without a scrolling area they would push the status
    // line out of the window.
    for (int i = 0; i < 30; ++i) catalog.mods.push_back(mod(std::to_string(i), {"2021.4.12"}));
    auto app = make_app(catalog);
    UiHarness ui(app);
    ui.click("tab:Mods");
    finish_tasks(app);
    app.set_status_for_test(StatusLine::ok("visible"));
    ui.frame();
    // The status line stays inside the window, below the scrolling list.
    const auto status = ui.item("visible");
    ASSERT_TRUE(status);
    EXPECT_LE(status->max.y, 520.0f);
}

// A long failure under the list is shown whole, wrapped, and stays in the window.
TEST_F(ModsTab, ALongStatusIsWrappedNotCut) {
    auto app = make_app(Catalog{{mod("a", {"2021.4.12"})}, {}});
    UiHarness ui(app);
    ui.click("tab:Mods");
    finish_tasks(app);
    const std::string long_status =
        "could not download Mod a: http://127.0.0.1:47631/download/a-mod-with-a-rather-long-name?token=***: "
        "Network Error: the server stopped sending (nothing for 30 seconds)";
    app.set_status_for_test(StatusLine::error(long_status));
    ui.frame();
    ui.frame();
    const auto status = ui.item(long_status);
    ASSERT_TRUE(status);
    // The window is 760 by 520. The text has to keep 22 pixels clear of the right edge and 18 of
    // the bottom.
    EXPECT_LE(status->max.x, 760.0f - 22.0f);
    EXPECT_LE(status->max.y, 520.0f - 18.0f);
    // More than 20 pixels high means that the text was wrapped; one cut to a single line would
    // fail here.
    EXPECT_GT(status->max.y - status->min.y, 20.0f) << "on more than one line";
}

// Counts the cards in the last frame by the prefix of their ids; each match adds one. Cards that
// were skipped because they are out of view do not appear among the drawn items.
std::size_t cards_drawn(const UiHarness& ui) {
    std::size_t cards = 0;
    for (const auto& item : ui.drawn().items()) cards += item.id.starts_with("card:mod_card_");
    return cards;
}

// The filter keeps the mods whose name or description holds its text, letters of either case.
TEST_F(ModsTab, TheFilterKeepsWhatNameOrDescriptionHolds) {
    // The names and descriptions are chosen so that each search word is found in a different
    // place: "town" in one name and, in capitals, in another mod's description, "shoot" in a
    // description only.
    Catalog catalog;
    catalog.mods = {mod("a", {"2021.4.12"}), mod("b", {"2021.4.12"}), mod("c", {"2021.4.12"})};
    catalog.mods[0].name = "Town Of Us";
    catalog.mods[1].name = "Sheriff";
    catalog.mods[1].summary = "A crewmate who can shoot";
    catalog.mods[2].name = "Better Lobby";
    catalog.mods[2].summary = "Lobby tweaks for TOWN games";
    {
        // Three mods need no filter: the field shows from six on.
        auto few = make_app(catalog);
        UiHarness ui(few);
        ui.click("tab:Mods");
        finish_tasks(few);
        ui.frame();
        EXPECT_FALSE(ui.shows("mod_filter"));
    }
    // Brings the list to six mods, the smallest number for which the filter field appears.
    for (const auto* extra : {"x", "y", "z"}) catalog.mods.push_back(mod(extra, {"2021.4.12"}));
    auto app = make_app(catalog);
    UiHarness ui(app);
    ui.click("tab:Mods");
    finish_tasks(app);
    struct Case {
        std::string filter;
        std::vector<std::string> shown;
    };
    const Case cases[] = {
        {"", {"Town Of Us", "Sheriff", "Better Lobby", "Mod x", "Mod y", "Mod z"}},
        {"town", {"Town Of Us", "Better Lobby"}},  // the second by its description
        {"  SHOOT ", {"Sheriff"}},
        {"nothing like it", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filter);
        // "  SHOOT " finds "A crewmate who can shoot", so blanks around the filter are dropped as
        // well as case.
        app.mods().set_filter(c.filter);
        ui.frame();
        const auto& list = app.mods().mod_list();
        std::vector<std::string> shown;
        // shown holds positions in the full list of mods, not the mods themselves, so each one has
        // to be looked up in list.mods.
        for (const auto index : list.shown) shown.push_back((*list.mods)[index].name);
        EXPECT_EQ(shown, c.shown);
        // The first of them heads the list.
        if (!c.shown.empty()) {
            EXPECT_TRUE(ui.shows(c.shown.front()));
        }
        // The message must appear for the empty result and must be absent for every other case.
        EXPECT_EQ(ui.shows("No mod matches the filter."), c.shown.empty());
    }
    // Typed into the field.
    app.mods().set_filter("");
    // Draws the full list again, so the click below meets the field as it is with an empty filter.
    ui.frame();
    ui.click("mod_filter");
    ui.type("Lobby");
    ui.frame();
    EXPECT_EQ(app.mods().filter(), "Lobby");
    EXPECT_TRUE(ui.shows("Better Lobby"));
    EXPECT_FALSE(ui.shows("Sheriff"));
}

// Of 2,000 mods only those in view are laid out; the cards are as wide with a scroll bar as without.
TEST_F(ModsTab, ALongListDrawsOnlyTheCardsInView) {
    Catalog many;
    for (int i = 0; i < 2000; ++i) many.mods.push_back(mod(std::to_string(i), {"2021.4.12"}));
    auto app = make_app(many);
    UiHarness ui(app);
    ui.click("tab:Mods");
    finish_tasks(app);
    ui.frame();
    ui.frame();
    EXPECT_TRUE(ui.shows("Mod 0"));
    EXPECT_FALSE(ui.shows("Mod 1999"));
    // Ten is a generous limit for what fits in view; drawing the whole list would give 2,000.
    EXPECT_LT(cards_drawn(ui), 10u);
    const auto wide = ui.item("card:mod_card_0");
    ASSERT_TRUE(wide);
    app.mods().set_filter("Mod 1999");
    ui.frame();
    ui.frame();
    // The number in a card's id is the mod's place in the whole catalog, so the only card left is
    // still 1999, not 0.
    const auto alone = ui.item("card:mod_card_1999");
    ASSERT_TRUE(alone);
    // One card needs no scroll bar and 2,000 do, so equal widths show that the room for the bar is
    // kept either way.
    EXPECT_EQ(alone->max.x - alone->min.x, wide->max.x - wide->min.x);
}

// Without a catalog the installed mods stay, named as the last catalog named them: Remove and
// Check files work, Update and Repair say why they wait.
TEST_F(ModsTab, InstalledModsStayWithoutACatalog) {
    // Only "a" has a remembered version, and only "a" is in the catalog seen first, so "b" covers
    // a mod known by nothing but its id.
    testing::write_game(game);
    game.write("BepInEx/vortelin-installed.json", R"({"a":["a.dll"],"b":["b.dll"]})");
    game.write("BepInEx/vortelin-versions.json", R"({"a":"0.9"})");
    game.write("BepInEx/plugins/a.dll", "a");
    game.write("BepInEx/plugins/b.dll", "b");
    config.write("settings.json", nlohmann::json{{"gameFolder", game.path().string()}}.dump());
    {
        // A catalog seen once names "a"; "b" it never listed.
        auto seen = make_app(Catalog{{mod("a", {"2021.4.12"})}, {}});
        UiHarness ui(seen);
        ui.click("tab:Mods");
        // The first app must take in the catalog before it goes, as the name "Mod a" reaches the
        // later apps only through the shared config folder.
        finish_tasks(seen);
    }
    enum class Why { NotReachable, Loading, SignedOut };
    // Each reason gets a new app over the same two folders, so nothing but the files on disk
    // carries over.
    for (const auto why : {Why::NotReachable, Why::Loading, Why::SignedOut}) {
        SCOPED_TRACE(static_cast<int>(why));
        auto services = fake_services(config.path());
        services.jobs.fetch_catalog = [why](std::optional<std::string>, bool,
                                            JobControl& control) -> CatalogOutcome {
            // Keeps the fetch in progress for the whole round; it ends when the test cancels it,
            // not after the hour.
            if (why == Why::Loading) (void)control.wait_unless_cancelled(std::chrono::hours(1));
            if (why == Why::SignedOut) return Catalog{{mod("a", {"2021.4.12"})}, {}};
            return std::unexpected(CatalogFailure{"server not reachable: http://127.0.0.1:9/catalog"});
        };
        std::optional<ModJob> asked;
        services.jobs.mod_job = [&](ModJob job, JobControl&) -> Outcome<ModJobDone> {
            asked = job;
            // The fake job only reports a removal. The files and records stay on disk, so the next
            // round finds the same installed mods.
            return ModRemoved{"removed 1 files", true};
        };
        LauncherApp app(std::move(services));
        UiHarness ui(app);
        ui.click("tab:Mods");
        // While the fetch is held, finishing all tasks would mean waiting for it, so that round
        // goes straight on to drawing.
        if (why != Why::Loading) finish_tasks(app);
        if (why == Why::SignedOut) {
            // Signing out needs a session first. In this round a catalog did load, and the
            // sign-out is what takes it away.
            app.account().set_session_for_test(Session{"ann", "t"});
            ui.frame();
            ui.click("sign_out");
        }
        ui.frame();
        ui.frame();
        EXPECT_TRUE(ui.shows(why == Why::Loading ? "Loading catalog..." : "Catalog not available."));
        EXPECT_TRUE(ui.shows("Mod a"));
        const auto& list = app.mods().mod_list();
        ASSERT_EQ(list.mods->size(), 2u);
        EXPECT_EQ((*list.mods)[1].name, "b") << "a mod no catalog named goes by its id";
        EXPECT_TRUE(ui.shows("Installed: v0.9"));
        const auto remove = ui.item("mod_button_0");
        ASSERT_TRUE(remove);
        EXPECT_EQ(remove->label, "Remove");
        EXPECT_TRUE(remove->enabled);
        const auto update = ui.item("mod_update_0");
        ASSERT_TRUE(update);
        // The button stays visible but disabled, with the reason beside it: an update needs the
        // catalog's entry, while Remove needs only the installed record.
        EXPECT_FALSE(update->enabled);
        EXPECT_TRUE(ui.shows(kNeedsCatalog));
        const auto check = ui.item("check_files");
        ASSERT_TRUE(check);
        EXPECT_TRUE(check->enabled);
        ui.click("mod_button_0");
        // Waits for the mod job alone. finish_tasks would also wait for the catalog fetch, which
        // in the loading round is still held.
        while (app.mods().job_running()) {
            app.poll_tasks();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_TRUE(asked);
        EXPECT_TRUE(asked->remove);
        EXPECT_EQ(asked->mod.id, "a");
        // Lets the held fetch go, so that finish_tasks can return.
        app.account().cancel();
        finish_tasks(app);
    }
}

TEST(AccountArea, SignInWaitsAndSignedInShowsUserRefreshAndSignOut) {
    TempFolder config;
    auto services = fake_services(config.path());
    // Holds the sign-in open until the test has looked at the waiting state. Without it the job
    // could be over before the first check.
    std::promise<void> gate;
    // A shared future can be copied, which the stored hook needs; a plain future can only be
    // moved.
    services.jobs.sign_in = [released = gate.get_future().share()](auto, JobControl&) -> Outcome<SignedIn> {
        released.wait();
        return SignedIn{"ann", "tok"};
    };
    // Notes the token and refresh flag of each fetch in order. The job writes it, so it is read
    // only after finish_tasks.
    std::vector<std::pair<std::optional<std::string>, bool>> fetches;
    services.jobs.fetch_catalog = [&](std::optional<std::string> token, bool refresh,
                                      JobControl&) -> CatalogOutcome {
        fetches.emplace_back(token, refresh);
        return Catalog{};
    };
    LauncherApp app(std::move(services));
    UiHarness ui(app);
    ui.click("sign_in");
    EXPECT_EQ(*app.status(), StatusLine::working("Complete the login in your browser"));
    ui.frame();
    EXPECT_TRUE(ui.shows("Waiting..."));
    EXPECT_FALSE(ui.item("sign_in"));
    // Must come before finish_tasks, which would otherwise wait for a sign-in that cannot end.
    gate.set_value();
    finish_tasks(app);
    ui.frame();
    EXPECT_TRUE(ui.shows("@ann"));
    EXPECT_EQ(ui.item("refresh")->label, "Refresh");
    // The session is also on disk, so it outlasts this app.
    EXPECT_EQ(load_session(config.path()), (Session{"ann", "tok"}));

    ui.click("refresh");
    EXPECT_EQ(*app.status(), StatusLine::working("Checking your Discord roles..."));
    finish_tasks(app);
    EXPECT_FALSE(app.status());  // the roles are checked: the blue line goes
    // Two fetches for one press of Refresh: the sign-in starts the first by itself, without the
    // refresh flag.
    ASSERT_EQ(fetches.size(), 2u);
    EXPECT_EQ(fetches[0], std::make_pair(std::optional<std::string>("tok"), false));  // after sign-in
    EXPECT_EQ(fetches[1], std::make_pair(std::optional<std::string>("tok"), true));   // Refresh
}

// Without a browser the player copies the login address from the account area; Cancel or Escape
// ends the wait. The link (it holds the sign-in's state) goes to the clipboard, never on screen.
TEST(AccountArea, AWaitingSignInOffersItsLinkAndCanBeCancelled) {
    const std::string link = "https://login.example/auth/consent?state=5ec7e75ec7e7";
    // Runs the same wait twice, ended once by the button and once by the key; both must lead to
    // the same result.
    for (const bool by_escape : {false, true}) {
        SCOPED_TRACE(by_escape);
        TempFolder config;
        auto services = fake_services(config.path());
        // Tells the test that the job has handed over its link. Only after that can the copy
        // button be expected to work.
        std::promise<void> told;
        auto told_future = told.get_future().share();
        services.jobs.sign_in = [&, told_future](auto login_address,
                                                 JobControl& control) -> Outcome<SignedIn> {
            login_address(link);
            told.set_value();
            // Goes round again each time 30 seconds pass without a cancel, so this sign-in ends by
            // being cancelled and in no other way.
            while (!control.wait_unless_cancelled(std::chrono::seconds(30))) {
            }
            return Failure(std::string(kCancelled));
        };
        LauncherApp app(std::move(services));
        UiHarness ui(app);
        // Empties the clipboard, so a link copied in the first round cannot satisfy the check in
        // the second. It comes after the harness because ImGui needs its context for this.
        ImGui::SetClipboardText("");
        ui.click("sign_in");
        ui.frame();
        EXPECT_TRUE(ui.shows("Waiting..."));
        // The button is there from the start of the wait, but whether it is enabled is checked
        // only after the link is known.
        ASSERT_TRUE(ui.item("copy_sign_in_link"));
        ASSERT_TRUE(ui.item("cancel_sign_in"));
        EXPECT_EQ(ui.item("cancel_sign_in")->label, "Cancel");
        // The link comes from the job's thread, so the test waits for it and then draws a frame
        // that can show it.
        told_future.wait();
        ui.frame();
        EXPECT_TRUE(ui.item("copy_sign_in_link")->enabled);
        EXPECT_EQ(ui.item("copy_sign_in_link")->label, "Copy sign-in link");
        // Beside the tabs, inside the window.
        EXPECT_GT(ui.item("Waiting...")->min.x, ui.item("tab:Mods")->max.x);
        EXPECT_LE(ui.item("cancel_sign_in")->max.x, ImGui::GetIO().DisplaySize.x);

        ASSERT_TRUE(ui.click("copy_sign_in_link"));
        EXPECT_EQ(std::string(ImGui::GetClipboardText()), link);
        ASSERT_TRUE(app.status());
        EXPECT_EQ(app.status()->text, "Sign-in link copied: open it in a browser on this computer");
        ui.frame();
        for (const auto& item : ui.drawn().items()) {
            // Looks for the start of the state value rather than the whole link, so even a
            // shortened link on screen would be caught.
            EXPECT_EQ((item.id + item.label).find("5ec7e7"), std::string::npos) << item.id;
        }

        if (by_escape) {
            ui.press(ImGuiKey_Escape);
        } else {
            ui.click("cancel_sign_in");
        }
        finish_tasks(app);
        // The job itself fails with the general kCancelled text; for a sign-in the status line
        // words it this way.
        EXPECT_EQ(app.status(), StatusLine::error("Sign-in cancelled"));
        ui.frame();
        EXPECT_TRUE(ui.item("sign_in"));
        EXPECT_FALSE(ui.item("copy_sign_in_link"));
        EXPECT_FALSE(app.account().session());
    }
}

// A sign-in failure of any length stays on one line inside the window.
TEST(AccountArea, ALongSignInFailureStaysInsideTheWindow) {
    TempFolder config;
    auto services = fake_services(config.path());
    const std::string failure =
        "auth server not reachable: https://launcher.community-with-a-rather-long-name.example.net/auth/url: "
        "Could not resolve host: launcher.community-with-a-rather-long-name.example.net";
    services.jobs.sign_in = [failure](auto, JobControl&) -> Outcome<SignedIn> { return Failure(failure); };
    LauncherApp app(std::move(services));
    UiHarness ui(app);
    ui.click("sign_in");
    finish_tasks(app);
    ui.frame();
    ASSERT_EQ(app.status(), StatusLine::error(failure));
    // The item is found by the full text of the failure, even though the window has no room to
    // show all of it on one line.
    const auto status = ui.item(failure);
    ASSERT_TRUE(status);
    EXPECT_LE(status->max.x, ImGui::GetIO().DisplaySize.x);
    // The limit is 2 * 14 = 28 pixels, so a text wrapped like the long status in the Mods tab
    // would fail.
    EXPECT_LT(status->max.y - status->min.y, 2 * 14.0f) << "one line";
}

// A server that takes the request and never answers: the player need not wait for the catalog's
// time limit, Refresh turns into Cancel while it loads.
TEST(AccountArea, RefreshTurnsIntoCancelWhileTheCatalogLoads) {
    // Declared before the app, so the server is still there when the app and its fetch are taken
    // down.
    testing::FaultyServer silent(testing::Fault::Silent, "", 0);
    TempFolder config;
    auto services = fake_services(config.path());
    // Only the catalog fetch is the real one, aimed at the silent server; the other jobs stay
    // fake. This way the cancel has to interrupt an actual request.
    services.jobs.fetch_catalog = real_jobs(silent.url("")).fetch_catalog;
    LauncherApp app(std::move(services));
    app.account().set_session_for_test(Session{"ann", "tok"});
    UiHarness ui(app);
    ui.click("tab:Mods");
    ASSERT_TRUE(app.account().catalog_loading());
    ui.frame();
    EXPECT_TRUE(ui.shows("Loading catalog..."));
    EXPECT_EQ(ui.item("refresh")->label, "Cancel");
    EXPECT_TRUE(ui.item("refresh")->enabled);

    ui.click("refresh");
    // The request may already have been given up by now, so "Cancelling..." can be checked only if
    // the catalog still counts as loading.
    if (app.account().catalog_loading()) {  // until the job's message has been taken
        EXPECT_EQ(app.account().account_area().refresh_text, "Cancelling...");
        EXPECT_FALSE(app.account().account_area().refresh_enabled);
    }
    finish_tasks(app);
    EXPECT_EQ(app.status(), StatusLine::error("Cancelled"));
    // A cancelled fetch must not be taken for a refused token: the user and the token stay as they
    // were.
    EXPECT_EQ(app.account().session(), (Session{"ann", "tok"}))
        << "giving up waiting is no reason to sign out";
    ui.frame();
    EXPECT_EQ(ui.item("refresh")->label, "Refresh");
    // No catalog had been loaded before the cancelled fetch, so there is none to fall back on.
    EXPECT_TRUE(ui.shows("Catalog not available."));
}

}  // namespace
}  // namespace vortelin
