#include <gtest/gtest.h>
#include <httplib.h>

#include <nlohmann/json.hpp>

#include "app/launcher_app.hpp"
#include "community_server/community_server.hpp"
#include "demo_content/demo_content.hpp"
#include "demo_content/zip_writer.hpp"
#include "mods/installed_record.hpp"
#include "mods/mod_versions.hpp"
#include "net/download.hpp"
#include "support/fake_services.hpp"
#include "support/faulty_server.hpp"
#include "support/files.hpp"
#include "support/game_files.hpp"
#include "support/loopback_server.hpp"
#include "support/temp_folder.hpp"
#include "support/zip_builder.hpp"

namespace vortelin {
namespace {

using testing::fake_services;
using testing::finish_tasks;
using testing::LoopbackServer;
using testing::TempFolder;
using testing::ZipBuilder;
namespace fs = std::filesystem;

// Town Of Us as the catalog lists it in these tests.
const CatalogMod kTown{.id = "town",
                       .name = "Town Of Us",
                       .version = "1.1",
                       .file = "files/town.zip",
                       .game_versions = {"2021.4.12"}};

// Services whose mod jobs are the real ones against the test server at base_url.
Services mod_services(const TempFolder& config, const std::string& base_url) {
    auto services = fake_services(config.path());
    services.jobs.mod_job = [base_url](ModJob job, JobControl& control) {
        return run_mod_job(base_url, job, control);
    };
    return services;
}

// What the player does first: the start-up tasks end, the game folder is typed in (as given, else
// its path) and, holding the game, checked "Ready to install".
void open_ready_game(LauncherApp& app, const TempFolder& game, std::optional<std::string> typed = {}) {
    finish_tasks(app);
    app.folder().type_text(typed.value_or(utf8_from_path(game.path())));
    testing::write_ready_game(game);
    app.folder().check_game_folder();
    ASSERT_EQ(app.folder().last_check(), GameCheck::ReadyToInstall);
}

// Nothing but what open_ready_game wrote, once the job's staging folder has gone.
bool leaves_only_the_game(const TempFolder& game) {
    if (!testing::staging_settles(game.path())) return false;
    std::set<std::string> left;
    for (const auto& item : fs::recursive_directory_iterator(game.path())) {
        left.insert(item.path().lexically_relative(game.path()).generic_string());
    }
    return left == std::set<std::string>{"Among Us.exe", "Among Us_Data", "Among Us_Data/globalgamemanagers",
                                         "BepInEx"};
}

TEST(LauncherAppMods, InstallThenRemoveThroughTheModWorker) {
    LoopbackServer server;
    server.serve_bytes("/files/town.zip", ZipBuilder()
                                              .folder("BepInEx/plugins/")
                                              .file("BepInEx/plugins/Town.dll", "t")
                                              .file("t.txt", "t")
                                              .build());
    server.start();
    TempFolder config;
    TempFolder game;
    LauncherApp app(mod_services(config, server.base_url()));
    open_ready_game(app, game, "  " + utf8_from_path(game.path()) + " ");
    const CatalogMod mod = kTown;
    app.account().set_catalog_mods_for_test(std::vector{mod});

    app.mods().press_mod_button(mod, *app.mods().installed_mods());
    ASSERT_TRUE(app.mods().job_running());
    finish_tasks(app);
    ASSERT_TRUE(app.status());
    EXPECT_EQ(app.status()->kind, StatusKind::Ok);
    EXPECT_EQ(app.status()->text, "Town Of Us installed - 2 files");
    EXPECT_EQ(app.mods().installed_mod_ids(), std::set<std::string>{"town"});
    EXPECT_EQ(app.mods().mod_row(mod, *app.mods().installed_mods()).label, "Remove");

    app.mods().press_mod_button(mod, *app.mods().installed_mods());
    finish_tasks(app);
    ASSERT_TRUE(app.status());
    EXPECT_EQ(app.status()->kind, StatusKind::Ok);
    EXPECT_EQ(app.status()->text, "Town Of Us: 2 files removed");
    EXPECT_FALSE(game.exists("BepInEx/plugins/Town.dll"));
    EXPECT_TRUE(app.mods().installed_mod_ids().empty());
}

// A file that cannot be deleted keeps the mod installed with that file, and the status says so in
// the error colour; a later removal takes the rest.
TEST(LauncherAppMods, ARemovalThatLeavesAFileIsAnError) {
    LoopbackServer server;
    server.serve_bytes("/files/town.zip",
                       ZipBuilder().file("BepInEx/plugins/Town.dll", "t").file("t.txt", "t").build());
    server.start();
    TempFolder config;
    TempFolder game;
    LauncherApp app(mod_services(config, server.base_url()));
    open_ready_game(app, game);
    const CatalogMod mod = kTown;
    app.account().set_catalog_mods_for_test(std::vector{mod});
    app.mods().press_mod_button(mod, *app.mods().installed_mods());
    finish_tasks(app);
    ASSERT_EQ(app.status()->text, "Town Of Us installed - 2 files");

    fs::remove(game / "t.txt");
    game.write("t.txt/the player's.txt", "mine");
    app.mods().press_mod_button(mod, *app.mods().installed_mods());
    finish_tasks(app);
    ASSERT_TRUE(app.status());
    EXPECT_EQ(*app.status(),
              StatusLine::error(
                  "Town Of Us: 1 file removed, 1 could not be removed (t.txt: a folder is in its place)"));
    EXPECT_EQ(app.mods().installed_mod_ids(), std::set<std::string>{"town"});
    EXPECT_EQ(read_installed_record(game.path()), nlohmann::json({{"town", {"t.txt"}}}));
    EXPECT_EQ(read_mod_versions(game.path()), (ModVersions{{"town", "1.1"}}));
    EXPECT_EQ(app.mods().mod_row(mod, *app.mods().installed_mods()).label, "Remove");

    fs::remove_all(game / "t.txt");
    app.mods().press_mod_button(mod, *app.mods().installed_mods());
    finish_tasks(app);
    EXPECT_EQ(*app.status(), StatusLine::ok("Town Of Us: 0 files removed"));
    EXPECT_TRUE(app.mods().installed_mod_ids().empty());
}

// Entries the system cannot hold are left out of the folder and the record, and the result says
// how many.
TEST(LauncherAppMods, TheResultCountsTheEntriesLeftOut) {
    LoopbackServer server;
    server.serve_bytes("/files/town.zip", ZipBuilder()
                                              .file("BepInEx/plugins/Town.dll", "t")
                                              .file("BepInEx/plugins/Town.dll:evil", "hidden")
                                              .file("CON", "device")
                                              .file("../up.dll", "up")
                                              .build());
    server.start();
    TempFolder config;
    TempFolder game;
    LauncherApp app(mod_services(config, server.base_url()));
    open_ready_game(app, game);
    const CatalogMod mod = kTown;

    app.mods().press_mod_button(mod, *app.mods().installed_mods());
    finish_tasks(app);
    EXPECT_EQ(app.status(),
              StatusLine::ok("Town Of Us installed - 1 file (3 skipped: names this system cannot hold: "
                             "BepInEx/plugins/Town.dll:evil, CON, ../up.dll)"));
    EXPECT_EQ(read_installed_record(game.path()),
              nlohmann::json::parse(R"({"town": ["BepInEx/plugins/Town.dll"]})"));
    EXPECT_EQ(game.read("BepInEx/plugins/Town.dll"), "t");
}

// A server that stops sending mid-body: the window keeps going (it only ever polls), the row shows
// the download's progress with a Cancel, and the job ends with the stall text, leaving nothing.
TEST(LauncherAppMods, AStalledDownloadEndsWithTheStallTextAndLeavesNothing) {
    testing::FaultyServer stall(testing::Fault::Stall, "PK", 1000);
    TempFolder config;
    TempFolder game;
    auto services = fake_services(config.path());
    services.jobs.mod_job = real_jobs(stall.url(""), std::nullopt,
                                      TransferLimits{.connect = std::chrono::seconds(2),
                                                     .stall = std::chrono::milliseconds(500),
                                                     .first_reconnect_wait = std::chrono::milliseconds(1)})
                                .mod_job;
    LauncherApp app(std::move(services));
    open_ready_game(app, game);
    const CatalogMod mod = kTown;
    app.account().set_catalog_mods_for_test(std::vector{mod});

    app.mods().press_mod_button(mod, *app.mods().installed_mods());
    // Until the answer's headers have told the size.
    while (app.mods().job_running() && !app.mods().job_view()->fraction) app.poll_tasks();
    ASSERT_TRUE(app.mods().job_running()) << (app.status() ? app.status()->text : "");
    const auto view = *app.mods().job_view();
    EXPECT_EQ(view.stage, "Downloading Town Of Us");
    EXPECT_EQ(view.amount, "0.0 of 1.0 KB");
    EXPECT_TRUE(view.can_cancel);

    finish_tasks(app);
    ASSERT_TRUE(app.status());
    EXPECT_EQ(*app.status(),
              StatusLine::error("could not download Town Of Us: " + stall.url("/files/town.zip") +
                                ": Network Error: the server stopped sending (nothing for 500 ms)"));
    EXPECT_TRUE(leaves_only_the_game(game));
}

TEST(LauncherAppMods, CancelEndsTheJobWithCancelled) {
    testing::FaultyServer stall(testing::Fault::Stall, "PK", 1000);
    TempFolder config;
    TempFolder game;
    auto services = fake_services(config.path());
    services.jobs.mod_job = real_jobs(stall.url("")).mod_job;
    LauncherApp app(std::move(services));
    open_ready_game(app, game);
    const CatalogMod mod{
        .id = "town", .name = "Town Of Us", .file = "files/town.zip", .game_versions = {"2021.4.12"}};
    app.mods().press_mod_button(mod, InstalledMods{});
    while (app.mods().job_running() && app.mods().job_view()->amount.empty()) app.poll_tasks();
    app.mods().cancel_job();
    EXPECT_EQ(app.mods().job_view()->stage, "Cancelling...");
    EXPECT_FALSE(app.mods().job_view()->can_cancel);
    finish_tasks(app);
    EXPECT_EQ(app.status(), StatusLine::error("Cancelled"));
    EXPECT_TRUE(leaves_only_the_game(game));
}

// A signed-in member's token from the reference server, got the way the launcher's browser and
// the launcher get it: consent page, redirect with a code, exchange.
std::string member_token(int port) {
    httplib::Client client("127.0.0.1", port);
    client.set_url_encode(false);
    const auto url = nlohmann::json::parse(client.Get("/auth/url")->body)["url"].get<std::string>();
    const auto state = url.substr(url.find("state=") + 6);
    const auto consent =
        client.Post("/auth/consent", "state=" + state + "&user=" + std::string(demo::kMemberId),
                    "application/x-www-form-urlencoded");
    const auto location = consent->get_header_value("Location");
    const auto code_at = location.find("code=") + 5;
    const auto code = location.substr(code_at, location.find('&', code_at) - code_at);
    const auto exchanged =
        client.Post("/auth/exchange", nlohmann::json{{"code", code}}.dump(), "application/json");
    return nlohmann::json::parse(exchanged->body)["token"].get<std::string>();
}

// The demo game has Region Tools 1.1.0 and the demo catalog 1.2.0: Update. Then the community
// publishes 1.3.0 in its content folder; after Refresh the row offers it, and Update replaces the
// recorded files, takes away those 1.3.0 no longer has (unless another mod claims them) and
// remembers the new version.
TEST(LauncherAppMods, UpdatesAgainstTheReferenceServer) {
    TempFolder demo_folder;
    ASSERT_TRUE(demo::make_demo_content(demo_folder.path()));
    community::CommunityServer server({.content = demo_folder / "content", .log = [](const std::string&) {}});
    ASSERT_TRUE(server.start());
    const auto game = demo_folder / "game";
    const std::string id(demo::kOpenModId);

    TempFolder config;
    auto services = fake_services(config.path());
    services.jobs = real_jobs(server.public_url());
    services.jobs.check_release = [] { return std::optional<LauncherRelease>(); };
    services.jobs.find_games = [] { return std::vector<FoundGame>{}; };
    config.write("settings.json", nlohmann::json{{"gameFolder", utf8_from_path(game)}}.dump());
    config.write("session.json",
                 nlohmann::json{{"token", member_token(server.port())}, {"user", "demo.member"}}.dump());
    LauncherApp app(std::move(services));
    finish_tasks(app);
    ASSERT_EQ(app.folder().last_check(), GameCheck::ReadyToInstall);

    const auto row = [&] {
        const auto& mods = *app.account().catalog_mods();
        const auto mod =
            std::find_if(mods.begin(), mods.end(), [&](const CatalogMod& m) { return m.id == id; });
        EXPECT_NE(mod, mods.end());
        return std::pair{*mod, app.mods().mod_row(*mod, *app.mods().installed_mods())};
    };
    const auto update = [&] {
        const auto [mod, look] = row();
        EXPECT_TRUE(look.update_enabled);
        app.mods().press_mod_update(mod, *app.mods().installed_mods());
        finish_tasks(app);
    };

    app.account().press_refresh();
    finish_tasks(app);
    EXPECT_FALSE(app.status());  // "Checking your Discord roles..." has gone
    EXPECT_EQ(row().second.old_version, "1.1.0");
    update();
    EXPECT_EQ(app.status(), StatusLine::ok("Region Tools updated to 1.2.0 - 3 files"));
    EXPECT_FALSE(fs::exists(game / "BepInEx/plugins/RegionToolsLegacy.dll"));
    EXPECT_FALSE(row().second.old_version);

    // Another mod claims the config file too, spelled its own way; 1.3.0 drops it and the folder.
    auto record = read_installed_record(game);
    record["staff-tools"] = {"BepInEx\\config\\demo.regiontools.cfg"};
    ASSERT_TRUE(write_installed_record(game, record));
    const std::vector<demo::ZipEntry> entries{{"BepInEx/plugins/RegionTools.dll", "Region Tools 1.3.0"},
                                              {"BepInEx/plugins/RegionToolsMaps.dll", "maps"}};
    const auto package = demo::make_zip(entries);
    ASSERT_TRUE(package);
    demo_folder.write("content/files/mods/region-tools-1.3.0.zip",
                      std::string(package->begin(), package->end()));
    auto catalog = nlohmann::json::parse(demo_folder.read("content/catalog.json"));
    for (auto& mod : catalog["mods"]) {
        if (mod["id"] != id) continue;
        mod["version"] = "1.3.0";
        mod["file"] = "mods/region-tools-1.3.0.zip";
        mod["sha256"] = sha256_hex(*package);
    }
    demo_folder.write("content/catalog.json", catalog.dump());

    app.account().press_refresh();
    finish_tasks(app);
    EXPECT_EQ(row().second.old_version, "1.2.0");
    update();
    EXPECT_EQ(app.status(), StatusLine::ok("Region Tools updated to 1.3.0 - 2 files"));
    EXPECT_EQ(
        read_installed_record(game),
        nlohmann::json({{id, {"BepInEx/plugins/RegionTools.dll", "BepInEx/plugins/RegionToolsMaps.dll"}},
                        {"staff-tools", record["staff-tools"]}}));
    EXPECT_EQ(testing::read_whole_file(game / "BepInEx/plugins/RegionTools.dll"), "Region Tools 1.3.0");
    EXPECT_FALSE(fs::exists(game / "BepInEx/plugins/RegionTools/regions.txt"));
    EXPECT_TRUE(fs::is_directory(game / "BepInEx/plugins/RegionTools"));    // folders stay
    EXPECT_TRUE(fs::exists(game / "BepInEx/config/demo.regiontools.cfg"));  // still claimed
    EXPECT_EQ(read_mod_versions(game).at(id), "1.3.0");
    EXPECT_FALSE(row().second.old_version);
    EXPECT_EQ(row().second.label, "Remove");
}

// The names of the entries left out are the archive's: shown, but nothing in them that is not a
// printable character, and only the first few.
TEST(InstalledText, ListsTheFirstSkippedNamesHarmlessly) {
    ModInstalled installed;
    installed.files = {"a.dll"};
    installed.skipped = 5;
    installed.skipped_names = {"a\x01\nb.dll", "\xff.dll", "CON"};
    EXPECT_EQ(installed_text("Town Of Us", installed),
              "Town Of Us installed - 1 file (5 skipped: names this system cannot hold: a??b.dll, ?.dll, CON "
              "and 2 more)");
}

}  // namespace
}  // namespace vortelin
