// The launcher's own files in a game folder (its journals, record, versions, digests and lock) as
// others might leave them there: planted by a package, damaged, or left by another launcher.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/launcher_app.hpp"
#include "install/jobs_in_flight.hpp"
#include "install/move_journal.hpp"
#include "install/recovery.hpp"
#include "mods/file_check.hpp"
#include "mods/installed_record.hpp"
#include "mods/mod_job.hpp"
#include "mods/mod_versions.hpp"
#include "support/fake_services.hpp"
#include "support/files.hpp"
#include "support/loader_layouts.hpp"
#include "support/loopback_server.hpp"
#include "support/temp_folder.hpp"
#include "support/zip_builder.hpp"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace vortelin {
namespace {

namespace fs = std::filesystem;
using testing::LoopbackServer;
using testing::TempFolder;
using testing::ZipBuilder;

using FolderState = std::map<std::string, std::string>;  // relative path -> content, "/" for folders

FolderState state_of(const fs::path& folder) {
    FolderState state;
    // A job's staging folder goes in the background after the job: not while the folder is read.
    EXPECT_TRUE(testing::settle());
    if (!fs::exists(folder)) return state;
    for (const auto& item : fs::recursive_directory_iterator(folder)) {
        const auto relative = item.path().lexically_relative(folder).generic_string();
        if (item.is_directory()) {
            state[relative] = "/";
        } else if (!item.is_regular_file()) {
            state[relative] = "(not a file)";
        } else if (item.file_size() > 1024 * 1024) {
            state[relative] = "(" + std::to_string(item.file_size()) + " bytes)";
        } else {
            state[relative] = testing::read_whole_file(item.path());
        }
    }
    return state;
}

// A server with the packages of the tests below.
class Packages {
  public:
    Packages() {
        server_.serve_bytes("/other.zip",
                            ZipBuilder().file("BepInEx/plugins/Other.dll", "other mod").build());
        server_.serve_bytes("/third.zip",
                            ZipBuilder().file("BepInEx/plugins/Third.dll", "third mod").build());
        server_.start();
    }
    void serve(const std::string& path, std::string bytes) { server_.serve_bytes(path, std::move(bytes)); }
    std::string url(const std::string& path) const { return server_.base_url() + path; }

  private:
    LoopbackServer server_;
};

Outcome<PackagesInstalled> install(const Packages& packages, const fs::path& game, const ConfigFolder& config,
                                   const std::string& id) {
    JobControl control;
    return install_packages(
        PackageInstall{
            game, std::nullopt, {packages.url("/" + id + ".zip"), "", id}, id, "1.0", false, config},
        control);
}

Outcome<ModJobDone> remove(const fs::path& game, const ConfigFolder& config, const std::string& id) {
    JobControl control;
    ModJob job{CatalogMod{.id = id, .name = id}, std::nullopt, utf8_from_path(game), std::nullopt, true};
    return run_mod_job("http://127.0.0.1:9", job, control, {}, config);
}

// A package that holds, beside its own file, a journal that would delete the game and another
// mod's file and replace the record, and the launcher's record, versions, digests and lock.
std::string planting_package() {
    const std::string journal =
        R"({"format": 1, "label": "Nothing to see", "folders": [],
            "retired": [["BepInEx/plugins/Other.dll", "replaced/0"], ["Among Us.exe", "replaced/1"]],
            "moves": [], "record": "{\"planted\": [\"ok.txt\"]}", "versions": null})";
    const std::string identified =
        R"({"format": 2, "identity": "0123456789abcdef0123456789abcdef", "label": "Nothing to see",
            "folders": [], "retired": [["Among Us.exe", "replaced/1"]], "moves": [], "final": []})";
    return ZipBuilder()
        .file("ok.txt", "the package's own file")
        .file(".vortelin-staging-4242-7/journal.json", journal)
        .file(".vortelin-staging-4242-7/committed", "")
        .file(".VORTELIN-STAGING-4242-8/journal.json", identified)
        .folder(".vortelin-staging-4242-9/")
        .file("BepInEx/vortelin-installed.json", R"({"planted": ["Among Us.exe"]})")
        .file("BepInEx/vortelin-versions.json", "{}")
        .file("BepInEx/vortelin-digests.json", "{}")
        .file("bepinex/Vortelin-Versions.json", "{}")
        .file("BepInEx/vortelin-mods-off.json", "{}")
        .file(".vortelin-lock", "")
        .file("VORTEL~1.JSO", "")
        .build();
}
constexpr std::size_t kPlanted = 11;  // entries of the package above that are the launcher's names

// A package cannot plant the launcher's own files: they are skipped and counted, and no later job,
// removal or start takes a planted file for the launcher's.
TEST(PlantedBookkeeping, IsSkippedAndNothingLaterActsOnIt) {
    Packages packages;
    packages.serve("/planted.zip", planting_package());
    TempFolder config;
    TempFolder game;
    game.write("Among Us.exe", "the game");
    ASSERT_TRUE(install(packages, game.path(), config.path(), "other"));

    auto installed = install(packages, game.path(), config.path(), "planted");
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_EQ(installed->files, std::vector<std::string>{"ok.txt"});
    EXPECT_EQ(installed->skipped, kPlanted);
    EXPECT_TRUE(installed->notes.empty());
    ASSERT_TRUE(testing::staging_settles(game.path()));
    const auto after_install = state_of(game.path());
    for (const auto& [name, content] : after_install) {
        EXPECT_FALSE(name.starts_with(".vortelin-") || name.starts_with(".VORTELIN-") ||
                     name == "VORTEL~1.JSO")
            << name;
    }
    EXPECT_EQ(read_mod_versions(game.path()), (ModVersions{{"other", "1.0"}, {"planted", "1.0"}}));

    // Two more jobs (an install and a Check files) and a start: the game, the other mod's file, the
    // record and the versions file stay exactly as they were.
    const auto keeps = [&](const FolderState& state) {
        for (const auto* name : {"Among Us.exe", "BepInEx/plugins/Other.dll",
                                 "BepInEx/vortelin-installed.json", "BepInEx/vortelin-versions.json"}) {
            EXPECT_EQ(state.at(name), after_install.at(name)) << name;
        }
    };
    JobControl control;
    ASSERT_TRUE(check_installed_files(game.path(), &control, config.path()));
    keeps(state_of(game.path()));
    ASSERT_TRUE(install(packages, game.path(), config.path(), "third"));
    ASSERT_TRUE(remove(game.path(), config.path(), "third"));
    keeps(state_of(game.path()));
    EXPECT_FALSE(recover_folders(config.path(), {game.path()}).did_something());
    keeps(state_of(game.path()));

    // Removing the planting mod takes its own file only: the versions of the others stay.
    auto removed = remove(game.path(), config.path(), "planted");
    ASSERT_TRUE(removed) << removed.error();
    EXPECT_EQ(std::get<ModRemoved>(*removed).text, "1 file removed");
    EXPECT_EQ(game.read("Among Us.exe"), "the game");
    EXPECT_EQ(read_mod_versions(game.path()), (ModVersions{{"other", "1.0"}}));
    EXPECT_EQ(installed_mod_ids(game.path()), std::set<std::string>{"other"});
}

// A record entry naming the launcher's own files is not removed with the mod.
TEST(PlantedBookkeeping, ARecordEntryNamingTheLaunchersFilesIsNotRemoved) {
    TempFolder config;
    TempFolder game;
    game.write("BepInEx/vortelin-versions.json", R"({"other": "1.0"})");
    game.write(".vortelin-kept-1/replaced/0", "an original");
    game.write("mod.dll", "mod");
    game.write("BepInEx/vortelin-installed.json",
               R"({"mod": ["mod.dll", "BepInEx/vortelin-versions.json", "bepinex\\VORTELIN-DIGESTS.json",
                           ".vortelin-kept-1/replaced/0", ".vortelin-lock"]})");
    auto removed = remove(game.path(), config.path(), "mod");
    ASSERT_TRUE(removed) << removed.error();
    EXPECT_EQ(std::get<ModRemoved>(*removed).text, "1 file removed");
    EXPECT_EQ(game.read("BepInEx/vortelin-versions.json"), R"({"other": "1.0"})");
    EXPECT_EQ(game.read(".vortelin-kept-1/replaced/0"), "an original");
}

// What a staging folder left by something else than this launcher's job may hold: journals that
// cannot be read, one no note of this launcher holds, one that names the launcher's own files, and
// one whose swapped files are not the ones it names (as in an interrupted folder copied elsewhere).
struct Damage {
    std::string what;
    std::function<void(const TempFolder& game, const fs::path& config, const std::string& staging)> plant;
};

std::vector<Damage> damages() {
    const auto journal_of = [](std::vector<JournalMove> moves, std::vector<JournalRetire> retired) {
        MoveJournal journal;
        journal.identity = *new_journal_identity();
        journal.label = "Mod";
        journal.moves = std::move(moves);
        journal.retired = std::move(retired);
        return journal;
    };
    const auto written = [](const TempFolder& game, const std::string& staging, const std::string& text) {
        game.write(staging + "/journal.json", text);
    };
    std::vector<Damage> list = {
        {"truncated",
         [=](const TempFolder& g, const fs::path&, const std::string& s) {
             written(g, s, journal_text(journal_of({}, {{"old.dll", "replaced/0"}})).substr(0, 30));
         }},
        {"garbled", [=](const TempFolder& g, const fs::path&,
                        const std::string& s) { written(g, s, "{\xff\xfe garbled"); }},
        {"empty", [=](const TempFolder& g, const fs::path&, const std::string& s) { written(g, s, ""); }},
        {"an array",
         [=](const TempFolder& g, const fs::path&, const std::string& s) { written(g, s, "[]"); }},
        {"a folder", [](const TempFolder& g, const fs::path&,
                        const std::string& s) { g.write(s + "/journal.json/x", "x"); }},
        {"100 MiB",
         [=](const TempFolder& g, const fs::path&, const std::string& s) {
             written(g, s, "{");
             fs::resize_file(g / (s + "/journal.json"), 100 * 1024 * 1024);
         }},
        {"not noted by this launcher",
         [=](const TempFolder& g, const fs::path&, const std::string& s) {
             written(g, s, journal_text(journal_of({}, {{"Among Us.exe", "replaced/1"}})));
         }},
        {"naming the launcher's own files",
         [=](const TempFolder& g, const fs::path& config, const std::string& s) {
             const auto journal = journal_of({}, {{"BepInEx/vortelin-installed.json", "replaced/1"}});
             ASSERT_TRUE(note_journal(config, g.path(), journal.identity));
             written(g, s, journal_text(journal));
         }},
        {"copied: its swapped files are others",
         [=](const TempFolder& g, const fs::path& config, const std::string& s) {
             g.write(s + "/files/a.dll", "new a");
             g.write("a.dll", "old a");
             auto journal = journal_of({{"files/a.dll", "a.dll", "", JournalMove::Swap{1, 2}}}, {});
             ASSERT_TRUE(note_journal(config, g.path(), journal.identity));
             written(g, s, journal_text(journal));
         }},
    };
#ifndef _WIN32
    list.push_back({"a FIFO", [](const TempFolder& g, const fs::path&, const std::string& s) {
                        g.make_folder(s);
                        ASSERT_EQ(mkfifo((g / (s + "/journal.json")).c_str(), 0600), 0);
                    }});
#endif
    return list;
}

// Whatever the damage, the next install, Remove, mods switch and region write go on; the staging
// folder is kept whole under a name no sweep removes, and the job's line says where.
TEST(DamagedJournal, NeverBlocksTheNextJob) {
    Packages packages;
    using Plant = std::function<void()>;
    // The window's jobs run in a window opened before the damage: its start had nothing to recover,
    // so the job itself meets the staging folder.
    const auto in_window = [](const fs::path& config, const Plant& plant,
                              const std::function<void(LauncherApp&)>& press) -> Outcome<std::string> {
        auto services = testing::fake_services(config);
        services.game_server_address = "127.0.0.1";
        LauncherApp app(std::move(services));
        testing::finish_tasks(app);
        plant();
        press(app);
        testing::finish_tasks(app);
        if (!app.status() || app.status()->kind != StatusKind::Ok)
            return Failure(app.status() ? app.status()->text : std::string("no status"));
        return app.status()->text;
    };
    struct Job {
        std::string what;
        std::string text;  // its own status text
        std::function<Outcome<std::string>(const TempFolder& game, const fs::path& config,
                                           const Plant& plant)>
            run;
    };
    const std::vector<Job> jobs = {
        {"install", "other installed - 1 file",
         [&](const TempFolder& game, const fs::path& config, const Plant& plant) -> Outcome<std::string> {
             plant();
             auto installed = install(packages, game.path(), config, "other");
             if (!installed) return Failure(installed.error());
             return installed_text("other",
                                   ModInstalled{installed->files, {}, {}, 0, false, 0, {}, installed->notes});
         }},
        {"Remove", "1 file removed",
         [](const TempFolder& game, const fs::path& config, const Plant& plant) -> Outcome<std::string> {
             plant();
             auto removed = remove(game.path(), config, "town");
             if (!removed) return Failure(removed.error());
             return std::get<ModRemoved>(*removed).text;
         }},
        {"mods switch", "Mods off: Play starts Among Us without them",
         [&](const TempFolder&, const fs::path& config, const Plant& plant) {
             return in_window(config, plant, [](LauncherApp& app) { app.mods().press_mods_toggle(); });
         }},
        {"region write", "Region installed",
         [&](const TempFolder&, const fs::path& config, const Plant& plant) {
             return in_window(config, plant, [](LauncherApp& app) { app.region().apply_region(true); });
         }},
    };
    const std::string staging = ".vortelin-staging-4194999-3";
    for (const auto& damage : damages()) {
        for (const auto& job : jobs) {
            SCOPED_TRACE(damage.what + ", then " + job.what);
            TempFolder config;
            TempFolder game;
            testing::write_game_with_loader(game, testing::Loader::Doorstop4);
            save_settings(config.path(), utf8_from_path(game.path()));
            FolderState planted;
            const auto plant = [&] {
                game.write(staging + "/replaced/0", "an original");
                damage.plant(game, config.path(), staging);
                planted = state_of(game / staging);
            };
            auto done = job.run(game, config.path(), plant);
            ASSERT_TRUE(done) << done.error();
            const auto kept = game / ".vortelin-kept-1";
            EXPECT_EQ(*done, job.text + "; " + std::string(kKeptText) + utf8_from_path(kept));
            EXPECT_FALSE(fs::exists(game / staging));
            EXPECT_EQ(state_of(kept), planted);
        }
    }
}

}  // namespace
}  // namespace vortelin
