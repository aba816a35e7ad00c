#pragma once

// The mod loader's own log, BepInEx/LogOutput.log, read after the game ends: which plugin's errors
// it shows, and which installed mod placed that plugin.

#include <cstddef>
#include <filesystem>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "support/outcome.hpp"

namespace vortelin {

// Only the end of the log is read: it is rewritten each game start, but a game left running for
// days can make it large.
inline constexpr std::size_t kLoaderLogTailBytes = 256 * 1024;

std::filesystem::path loader_log_path(const std::filesystem::path& folder);

// The last kLoaderLogTailBytes of the folder's loader log, from its first whole line.
Outcome<std::string> read_loader_log_tail(const std::filesystem::path& folder);

// A plugin the log shows errors from.
struct LoaderLogBlame {
    std::string source;              // the plugin as the log names it
    std::optional<std::string> mod;  // the id of the installed mod that placed its DLL

    friend bool operator==(const LoaderLogBlame&, const LoaderLogBlame&) = default;
};

// The plugin behind the log's errors ([Error ...] and [Fatal ...] lines), matched to the mods of an
// installed record (mod id -> files) through the DLLs under BepInEx/plugins: by the line's source,
// else by the first namespace of the stack frames under it. A source the loader loaded as a
// plugin but that no mod placed is named without a mod. Errors of the loader itself, the
// game or anything else that is not a plugin blame nobody. The first error blaming a mod wins;
// without one, the first from a plugin no mod placed.
std::optional<LoaderLogBlame> blame_in_loader_log(std::string_view log, const nlohmann::json& record);

// Whether the log shows errors at all ([Error ...] or [Fatal ...] lines), whoever they came from.
bool loader_log_shows_errors(std::string_view log);

// "Among Us ended with errors from <name>": the mod's catalog name where known, else its id or
// the log's source.
std::string game_errors_text(const LoaderLogBlame& blame, const std::optional<std::string>& mod_name);

}  // namespace vortelin
