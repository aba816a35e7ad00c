// What a game Play started leaves once it ended: the line naming the mod behind its errors, with
// the mod's last change and the version it rolls back to, and the report's summary of the run.
#include "app/game_run.hpp"

#include <gtest/gtest.h>

#include "app/report_facts.hpp"
#include "mods/installed_record.hpp"
#include "mods/kept_packages.hpp"
#include "mods/mod_versions.hpp"
#include "support/files.hpp"
#include "support/temp_folder.hpp"

namespace vortelin {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

constexpr std::int64_t kStarted = 1767542400;  // 2026-01-04 16:00 UTC
constexpr std::int64_t kEnded = kStarted + 12 * 60 + 30;
constexpr std::int64_t kUpdated = kStarted - 2 * 3600 - 5 * 60;

std::string fixture_log() {
    return read_text_file(fs::path(VORTELIN_TEST_DATA) / "bepinex/LogOutput.log").value();
}

// A game folder with Town Of Us 5.0.1 and Reactor installed, Town Of Us updated from 5.0.0 whose
// package the cache keeps.
struct PlayedFolder {
    TempFolder game;
    TempFolder cache;
    explicit PlayedFolder(std::string_view log) {
        EXPECT_TRUE(record_installed_files(game.path(), "town-of-us", {"BepInEx/plugins/TownOfUs.dll"}));
        EXPECT_TRUE(record_installed_files(game.path(), "reactor", {"BepInEx/plugins/Reactor.dll"}));
        EXPECT_TRUE(remember_mod_version(game.path(), "town-of-us", "5.0.1"));
        game.write("BepInEx/vortelin-install-times.json",
                   R"({"town-of-us": {"at": )" + std::to_string(kUpdated) +
                       R"(, "change": "updated"}, "reactor": {"at": "yesterday", "change": "installed"}})");
        if (!log.empty()) game.write("BepInEx/LogOutput.log", log);
        const auto package = cache.write("download.part", "town of us 5.0.0");
        for (const auto* version : {"5.0.0", "5.0.1"}) {
            KeptPackage kept{version, std::string(64, version[4] == '0' ? 'a' : 'b'), "files/tou.zip", {}};
            kept.name = copy_for_keeping(cache.path(), "town-of-us", kept, package).value();
            remember_kept_package(cache.path(), "town-of-us", kept, false);
        }
    }
    GameRun ended() const { return read_game_end(game.path().string(), kStarted, kEnded, cache.path()); }
};

TEST(GameEnd, TheFixturesErrorsNameTheModItsLastUpdateAndTheVersionToGoBackTo) {
    PlayedFolder folder(fixture_log());
    const auto run = folder.ended();
    EXPECT_TRUE(run.errors);
    ASSERT_TRUE(run.blame);
    EXPECT_EQ(run.blame->mod, "town-of-us");
    EXPECT_EQ(run.blamed_name, "town-of-us");
    EXPECT_EQ(run.version, "5.0.1");
    EXPECT_EQ(run.changed, (InstallTime{kUpdated, InstallChange::Updated}));
    EXPECT_EQ(run.roll_back_to, "5.0.0");
    auto named = run;
    named.blamed_name = "Town of Us";
    EXPECT_EQ(game_errors_line(named, kEnded),
              "Among Us ended with errors from Town of Us (updated 2 hours ago)");
    EXPECT_EQ(game_errors_line(named, kUpdated + 30),
              "Among Us ended with errors from Town of Us (updated just now)");
    // A clock set back before the update says no age rather than a wrong one.
    EXPECT_EQ(game_errors_line(named, kUpdated - 3600), "Among Us ended with errors from Town of Us");
    EXPECT_EQ(game_run_summary(named, folder.game.path().string()),
              "Last game run: 2026-01-04 16:00 UTC, ran 12 minutes, ended with errors from Town of Us "
              "(town-of-us 5.0.1, updated 2026-01-04 13:55 UTC)");

    // Without the kept package there is nothing to roll back to; without the cache neither.
    fs::remove(folder.cache.path() / read_kept_packages(folder.cache.path()).at("town-of-us").previous->name);
    EXPECT_EQ(folder.ended().roll_back_to, std::nullopt);
    EXPECT_EQ(read_game_end(folder.game.path().string(), kStarted, kEnded, std::nullopt).roll_back_to,
              std::nullopt);
}

TEST(GameEnd, WhatTheLogShowsDecidesTheLineAndTheSummary) {
    struct Case {
        const char* name;
        std::string log;
        bool errors;
        std::optional<std::string> line;
        std::string summary_end;
    };
    const std::vector<Case> cases = {
        {"no log", "", false, std::nullopt, "no errors in the mod loader's log"},
        {"a clean log", "[Message:   BepInEx] Chainloader startup complete\n[Warning:TownOfUs] slow\n", false,
         std::nullopt, "no errors in the mod loader's log"},
        {"errors of the loader only", "[Error  :   BepInEx] Error loading [Broken 1.0.0]\n", true,
         std::nullopt, "ended with errors, none from a plugin"},
        {"an error of a mod without a kept time",
         "[Info   :   BepInEx] Loading [Reactor 2.2.0]\n[Error  :Reactor] Could not patch\n", true,
         "Among Us ended with errors from reactor",
         "ended with errors from reactor (reactor, version not known)"},
        {"a loaded plugin no mod placed",
         "[Info   :   BepInEx] Loading [Stray 1.0]\n[Fatal  :Stray] Crashed\n", true,
         "Among Us ended with errors from Stray",
         "ended with errors from Stray (a plugin no installed mod placed)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PlayedFolder folder(c.log);
        const auto run = folder.ended();
        EXPECT_EQ(run.errors, c.errors);
        EXPECT_EQ(game_errors_line(run, kEnded), c.line);
        const auto summary = game_run_summary(run, folder.game.path().string());
        EXPECT_TRUE(summary.ends_with(", ran 12 minutes, " + c.summary_end)) << summary;
    }
}

TEST(LastGameRun, IsKeptAndReadBackOnlyAsWritten) {
    TempFolder config;
    EXPECT_EQ(read_last_game_run(config.path()), std::nullopt);
    PlayedFolder folder(fixture_log());
    auto run = folder.ended();
    run.blamed_name = "Town of Us";
    ASSERT_TRUE(write_last_game_run(config.path() / "new", run));
    EXPECT_EQ(read_last_game_run(config.path() / "new"), run);

    const std::string good = R"("folder": "/g", "started": 1767542400, "ended": 1767543150, "errors": true)";
    config.write(kLastGameRunName, "{" + good + "}");
    EXPECT_TRUE(read_last_game_run(config.path()));
    for (const std::string& bad : std::vector<std::string>{
             "not json",
             "[]",
             R"({"folder": "/g", "started": 1767542400, "ended": 1767543150})",
             R"({"folder": "/g", "started": 1767542400, "ended": 1767000000, "errors": true})",
             R"({"folder": "/g", "started": -1, "ended": 1767543150, "errors": true})",
             R"({"folder": 7, "started": 1767542400, "ended": 1767543150, "errors": true})",
             R"({"folder": "/g\u0007", "started": 1767542400, "ended": 1767543150, "errors": true})",
             "{" + good + R"(, "source": "TownOfUs"})",
             "{" + good + R"(, "source": "TownOfUs", "name": ")" + std::string(65, 'x') + "\"}",
             "{" + good + R"(, "source": "\u0000", "name": "x"})",
         }) {
        SCOPED_TRACE(bad);
        config.write(kLastGameRunName, bad);
        EXPECT_EQ(read_last_game_run(config.path()), std::nullopt);
    }
    // A file where the config folder should be keeps nothing, and says why.
    TempFolder blocked;
    blocked.write("config", "a file");
    const auto written = write_last_game_run(blocked / "config", run);
    ASSERT_FALSE(written);
    EXPECT_TRUE(written.error().starts_with("could not keep the last game run: ")) << written.error();
}

TEST(LastGameRun, TheReportSummarisesIt) {
    PlayedFolder folder(fixture_log());
    TempFolder config;
    auto run = folder.ended();
    run.blamed_name = "Town of Us";
    ASSERT_TRUE(write_last_game_run(config.path(), run));
    const auto facts = read_report_facts(folder.game.path().string(), config.path(), "127.0.0.1");
    EXPECT_EQ(facts.last_game_run, game_run_summary(run, folder.game.path().string()));
    const auto report = report_text(facts, "", false);
    EXPECT_LE(report.size(), kReportLimit);
    EXPECT_NE(report.find(
                  "\nLast game run: 2026-01-04 16:00 UTC, ran 12 minutes, ended with errors from Town of Us"),
              std::string::npos)
        << report;

    // Before a long list of mods and the log, so neither pushes it out of the 8 KiB.
    auto crowded = facts;
    crowded.mods.assign(2000, ReportMod{"a-mod-with-a-long-name", "1.0.0", "ok"});
    crowded.log_lines.assign(2000, std::string(200, 'x'));
    const auto bounded = report_text(crowded, "", false);
    EXPECT_LE(bounded.size(), kReportLimit);
    EXPECT_NE(bounded.find("\n" + facts.last_game_run + "\n"), std::string::npos);

    // Another folder's run names its folder, under the home placeholder.
    const auto elsewhere = read_report_facts(config.path().string(), config.path(), "127.0.0.1");
    const auto home = folder.game.path().parent_path().string();
    const auto shown = report_text(elsewhere, home, false);
    EXPECT_NE(shown.find("Last game run: 2026-01-04 16:00 UTC in ~"), std::string::npos) << shown;
}

}  // namespace
}  // namespace vortelin
