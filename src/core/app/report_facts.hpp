#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/report_text.hpp"

namespace vortelin {

// The last lines of launcher.log (and of launcher.log.1 when the new file is short), at most
// bytes of them, oldest first. Reads only regular files, and never more than bytes from each.
std::vector<std::string> read_log_tail(const std::filesystem::path& config_folder, std::size_t bytes);

// What the report says, read from the folders: the game folder's check, the installed record and
// versions file, the last game run, the log's last lines. Small reads only, but reads: a job's work, never a
// frame's. last_checks: the "Check files" line of each mod id, where one ran.
ReportFacts read_report_facts(std::string_view game_folder,
                              const std::optional<std::filesystem::path>& config_folder,
                              std::string_view server_address,
                              const std::map<std::string, std::string>& last_checks = {});

// The player's home folder as paths hold it: USERPROFILE on Windows, HOME elsewhere; empty when unset.
std::string home_folder_text();

}  // namespace vortelin
