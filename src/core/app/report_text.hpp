#pragma once

// The report "Copy report" puts on the clipboard and `vortelin-bench report` prints: what a
// community's support people ask first, in at most 8 KiB, with the player's own name taken out of
// every path.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vortelin {

inline constexpr std::size_t kReportLimit = 8 * 1024;

struct ReportMod {
    std::string id;
    std::string version;     // empty: not known
    std::string last_check;  // "Check files" line; empty: none ran
};

struct ReportFacts {
    std::string launcher_version;
    std::string system;
    std::string game_folder;
    std::string game_check;    // the folder check's state, in words
    std::string game_version;  // empty: not known
    std::vector<ReportMod> mods;
    std::vector<std::string> log_lines;  // oldest first
    std::string last_game_run;           // the summary line of the last game Play started; empty: none
};

// The text with every path under home written from the placeholder instead ("%USERPROFILE%" on
// Windows, where letter case and either slash count, else "~"). A home of "" or a root changes
// nothing.
std::string without_home(std::string_view text, std::string_view home, bool windows);

// The report: the facts first, then as many of the last log lines as fit in kReportLimit.
std::string report_text(const ReportFacts& facts, std::string_view home, bool windows);

}  // namespace vortelin
