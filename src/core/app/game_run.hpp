#pragma once

// The last game Play started, once it ended: when, for how long, whether its mod loader's log shows
// errors, and the mod they came from, with that mod's last change and the version it can be rolled
// back to. Kept in the config folder (last-game-run.json) for the report.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "mods/install_times.hpp"
#include "mods/loader_log.hpp"
#include "support/outcome.hpp"

namespace vortelin {

inline constexpr std::string_view kLastGameRunName = "last-game-run.json";

struct GameRun {
    std::string folder;                   // the game folder Play started, trimmed
    std::int64_t started_at = 0;          // when the system took the start, in seconds since the Unix epoch
    std::int64_t ended_at = 0;            // when a look first found the game gone
    bool errors = false;                  // the loader's log shows errors, from whatever source
    std::optional<LoaderLogBlame> blame;  // the plugin (and mod) the log blames
    std::string blamed_name;              // as the line names it; empty without a blame
    // Of the blamed mod, from the folder's files and the download cache:
    std::optional<std::string> version;       // the version installed
    std::optional<InstallTime> changed;       // its last install, update or roll back
    std::optional<std::string> roll_back_to;  // the version its kept package puts back
    friend bool operator==(const GameRun&, const GameRun&) = default;
};

// A worker's part, once the game ended: reads the tail of the folder's loader log, the installed
// record, the versions and install times files, and the kept packages in cache. blamed_name is the
// mod's id or the plugin, for the caller to replace with the catalog's name.
GameRun read_game_end(const std::string& folder, std::int64_t started_at, std::int64_t ended_at,
                      const std::optional<std::filesystem::path>& cache);

// "Among Us ended with errors from <mod> (updated 2 hours ago)", the age left out where the mod's
// last change is not known; none when the log blames nobody.
std::optional<std::string> game_errors_line(const GameRun& run, std::int64_t now);

// The report's line: "Last game run: 2027-01-04 16:20 UTC, ran 12 minutes, ended with errors from
// Town of Us (town-of-us 1.2.0, updated 2027-01-04 14:05 UTC)". The folder is named when it is not
// report_folder.
std::string game_run_summary(const GameRun& run, std::string_view report_folder);

Outcome<void> write_last_game_run(const std::filesystem::path& config, const GameRun& run);
// None when there is no file, or it is not one this launcher wrote: the config folder is the
// player's to edit, so every value is checked (a name too long to show, a time out of range).
std::optional<GameRun> read_last_game_run(const std::filesystem::path& config);

}  // namespace vortelin
