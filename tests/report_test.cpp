// The support report: at most 8 KiB whatever the folder holds, the player's name out of its paths,
// no credential from the log, and the same text from the tool command as from the button.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/report_facts.hpp"
#include "app/report_text.hpp"
#include "mods/installed_record.hpp"
#include "mods/mod_versions.hpp"
#include "support/log.hpp"
#include "support/temp_folder.hpp"

namespace vortelin {
namespace {

using testing::TempFolder;

// Follows the support report from folders on disk to finished text: read_report_facts collects
// mods, versions and log lines into a ReportFacts, and report_text lays them out with the home
// path shortened. The first tests use hand-made values, so the shortening and the size limit can
// be checked exactly. The later ones write real folders through ReportFolders and read them back,
// and the last compares the command's printed output with the text built in this process.
TEST(ReportHome, ThePlayersNameLeavesThePaths) {
    struct Case {
        std::string_view text, home;
        bool windows;
        std::string_view shown;
    };
    // A home counts only as a whole path component, so /home/alicex keeps its name when the home
    // is /home/alice. With the windows flag, letter case and slash direction stop mattering:
    // c:/users/alice/Games becomes %USERPROFILE%/Games and keeps its own slash. A home of "/" or
    // "" replaces nothing.
    for (const auto& [text, home, windows, shown] : {
             Case{"/home/alice/games/Among Us", "/home/alice", false, "~/games/Among Us"},
             Case{"/home/alice/", "/home/alice/", false, "~/"},
             Case{"in /home/alice and /home/alice/x", "/home/alice", false, "in ~ and ~/x"},
             Case{"/home/alicex/games", "/home/alice", false, "/home/alicex/games"},
             Case{"/HOME/ALICE/games", "/home/alice", false, "/HOME/ALICE/games"},
             Case{R"(C:\Users\Alice\AppData\Roaming)", R"(C:\Users\Alice)", true,
                  R"(%USERPROFILE%\AppData\Roaming)"},
             Case{"c:/users/alice/Games", R"(C:\Users\Alice)", true, "%USERPROFILE%/Games"},
             Case{R"(C:\Users\Alice2\x)", R"(C:\Users\Alice)", true, R"(C:\Users\Alice2\x)"},
             Case{"/anything", "/", false, "/anything"},
             Case{"/anything", "", false, "/anything"},
         }) {
        SCOPED_TRACE(text);
        EXPECT_EQ(without_home(text, home, windows), shown);
    }
}

TEST(ReportText, StaysWithinItsSizeKeepingTheNewestLogLines) {
    ReportFacts facts{
        "1.4.0", "Linux 6.1.0 x86_64", "/home/alice/Among Us", "region installed", "2021.4.12", {}, {}};
    // Each mod line takes at least 31 bytes, so 3000 need over 90,000 and the list has to be cut,
    // ending in a count of the rest.
    for (int index = 0; index < 3000; ++index)
        facts.mods.push_back({"mod-" + std::to_string(index), "1.0.0", "ok"});
    for (int index = 0; index < 5000; ++index)
        facts.log_lines.push_back("2027-01-04 10:00:00.000 job      line " + std::to_string(index) +
                                  " in /home/alice/.config/Vortelin Launcher");
    const auto report = report_text(facts, "/home/alice", false);
    EXPECT_LE(report.size(), kReportLimit);
    // A shortened log line is 74 bytes with its newline, so leaving out one that doesn't fit stays
    // well within the 200 allowed.
    EXPECT_GT(report.size(), kReportLimit - 200);  // the log lines fill what the facts leave
    EXPECT_NE(report.find("Game folder: ~/Among Us\n"), std::string::npos);
    EXPECT_NE(report.find("  mod-0 1.0.0, Check files: ok\n"), std::string::npos);
    EXPECT_NE(report.find(" more\n"), std::string::npos);
    EXPECT_EQ(report.find("/home/alice"), std::string::npos);
    EXPECT_TRUE(report.ends_with("line 4999 in ~/.config/Vortelin Launcher\n"));
    EXPECT_EQ(report.find("line 0 "), std::string::npos);

    // A small folder: everything is there.
    ReportFacts small{"1.4.0", "Linux", "/g", "not checked", "", {{"a", "", ""}}, {"one", "two"}};
    const auto whole = report_text(small, "/home/alice", false);
    // An empty version is spelled out, while an empty check result drops the "Check files" part
    // altogether.
    EXPECT_NE(whole.find("  a (version not known)\n"), std::string::npos);
    EXPECT_TRUE(whole.ends_with("Last log lines:\none\ntwo\n"));
}

// A game folder with two installed mods and a config folder whose log holds a session's lines.
struct ReportFolders {
    TempFolder game;
    TempFolder config;
    ReportFolders() {
        // EXPECT rather than ASSERT, because ASSERT returns from the function and can't be used in
        // a constructor.
        EXPECT_TRUE(record_installed_files(game.path(), "region-tools", {"BepInEx/plugins/RegionTools.dll"}));
        EXPECT_TRUE(record_installed_files(game.path(), "staff-tools", {"BepInEx/plugins/Staff.dll"}));
        // Only region-tools gets a version; staff-tools stays without one to cover the empty case.
        EXPECT_TRUE(remember_mod_version(game.path(), "region-tools", "1.2.0"));
        LogWriter log(config.path());
        log.add("start", "Vortelin Launcher 1.4.0, Linux, display scale 100%");
        log.add("http", "GET http://127.0.0.1:47631/catalog?token=tok123secret -> 200, 10 bytes, 3 ms");
        log.add("http", "GET http://127.0.0.1:41720/callback?code=code456secret&state=state789secret -> 200");
        log.add("status", "Region Tools 1.2.0 installed in " + game.path().string());
        // The tests read the log back from disk, so the lines must have reached the file first.
        EXPECT_TRUE(log.flush(std::chrono::seconds(10)));
    }
};

TEST(ReportFacts, TellsTheFolderTheModsAndTheLogWithoutItsSecrets) {
    ReportFolders folders;
    const auto facts = read_report_facts(folders.game.path().string(), folders.config.path(), "127.0.0.1",
                                         {{"region-tools", "ok"}});
    // The indexing below would run past the end if this did not stop the test.
    ASSERT_EQ(facts.mods.size(), 2u);
    EXPECT_EQ(facts.mods[0].id, "region-tools");
    EXPECT_EQ(facts.mods[0].version, "1.2.0");
    EXPECT_EQ(facts.mods[0].last_check, "ok");
    EXPECT_EQ(facts.mods[1].version, "");
    EXPECT_EQ(facts.game_check, "Among Us.exe not found");
    ASSERT_EQ(facts.log_lines.size(), 4u);

    // The temp folder stands for the player's home.
    const auto home = folders.game.path().parent_path().string();
    // The flag is false on every system, so the mark looked for below is ~ even on Windows.
    const auto report = report_text(facts, home, false);
    EXPECT_NE(report.find("  region-tools 1.2.0, Check files: ok\n"), std::string::npos) << report;
    // The paths are the system's own, with its separator.
    const std::string separator(1, static_cast<char>(std::filesystem::path::preferred_separator));
    EXPECT_NE(report.find("Region Tools 1.2.0 installed in ~" + separator), std::string::npos) << report;
    EXPECT_EQ(report.find(home + separator), std::string::npos) << report;
    for (const auto secret : {"tok123secret", "code456secret", "state789secret"})
        EXPECT_EQ(report.find(secret), std::string::npos) << report;
}

TEST(ReportFacts, ALogFileThatIsNoFileReadsAsNoLines) {
    TempFolder config;
    // A folder under the log's name exists but can't be read as a file, and that must give an
    // empty result, not a failure.
    std::filesystem::create_directory(config.path() / kLogFileName);
    EXPECT_TRUE(read_log_tail(config.path(), kReportLimit).empty());
}

#ifdef VORTELIN_BENCH_PROGRAM
TEST(ReportCommand, PrintsTheReportTheButtonCopies) {
    ReportFolders folders;
    std::string command = "'";
    // popen hands the command to a shell, so the quotes keep a path with spaces as one argument.
    command.append(VORTELIN_BENCH_PROGRAM).append("' report '");
    command.append(folders.game.path().string()).append("' '");
    command.append(folders.config.path().string()).append("'");
    std::FILE* pipe = popen(command.c_str(), "r");
    ASSERT_TRUE(pipe);
    std::string printed;
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        printed.append(buffer, got);
    // Closed only after reading to the end, so the program is never cut off while writing; zero
    // means it exited normally.
    EXPECT_EQ(pclose(pipe), 0);
    // No check results are passed here, so the mod line expected below ends after the version.
    const auto facts = read_report_facts(folders.game.path().string(), folders.config.path(), "127.0.0.1");
    EXPECT_EQ(printed, report_text(facts, home_folder_text(), false));
    EXPECT_NE(printed.find("  region-tools 1.2.0\n"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("tok123secret"), std::string::npos) << printed;
}
#endif

}  // namespace
}  // namespace vortelin
