/*
 * Gathers from disk what a report is made of and leaves the layout and the size limits to
 * report_text. read_report_facts runs the folder check even on an empty folder text, but reads
 * mods only when a folder is named, and the last run and the log only when there is a config
 * folder. Nothing here returns an error: an absent log or run leaves its field empty, so a report
 * can be made from whatever was found.
 */
#include "app/report_facts.hpp"

#include <cstdio>

#include "app/game_run.hpp"
#include "game/game_folder.hpp"
#include "mods/installed_record.hpp"
#include "mods/mod_versions.hpp"
#include "platform/os.hpp"
#include "platform/system_name.hpp"
#include "platform/utf8_path.hpp"
#include "support/build_info.hpp"
#include "support/log.hpp"
#include "support/text.hpp"

namespace vortelin {
namespace {

// The last bytes of a regular file (a FIFO or device in its place reads as nothing).
std::string file_tail(const std::filesystem::path& path, std::size_t bytes) {
    const auto opened = platform::open_for_reading(path);
    if (!opened.file) return {};
    std::string text;
    if (std::fseek(opened.file, 0, SEEK_END) == 0) {
        const auto size = std::ftell(opened.file);
        // The start never goes below zero: with bytes at 100, a 250-byte file is read from offset
        // 150 and a 60-byte one from 0.
        const auto start = size > static_cast<long>(bytes) ? size - static_cast<long>(bytes) : 0L;
        if (size > 0 && std::fseek(opened.file, start, SEEK_SET) == 0) {
            text.resize(static_cast<std::size_t>(size - start));
            // fread may deliver less than the size measured above, so the second resize drops the
            // part that was not filled.
            text.resize(std::fread(text.data(), 1, text.size(), opened.file));
            // A line cut at the start is left out.
            if (start > 0) {
                const auto first_end = text.find('\n');
                // With no line break in the piece, no whole line is known to be in it, so all of
                // it goes.
                text.erase(0, first_end == std::string::npos ? text.size() : first_end + 1);
            }
        }
    }
    std::fclose(opened.file);
    return text;
}

// Empty lines are skipped and a last line without a line break is kept: "a\n\nb" adds "a" and "b".
void append_lines(std::string_view text, std::vector<std::string>& lines) {
    while (!text.empty()) {
        const auto end = text.find('\n');
        const auto line = text.substr(0, end);
        if (!line.empty()) lines.emplace_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
}

std::string_view check_words(GameCheck check) {
    switch (check) {
        case GameCheck::NotChecked:
            return "not checked";
        case GameCheck::ExeMissing:
            return "Among Us.exe not found";
        case GameCheck::UnsupportedVersion:
            return "unsupported game version";
        case GameCheck::BepInExMissing:
            return "BepInEx missing";
        case GameCheck::ReadyToInstall:
            return "ready to install the region";
        case GameCheck::RegionInstalled:
            return "region installed";
    }
    // Reached only by a value outside the enumerators; the switch has no default, so a compiler
    // can warn when a new state lacks its words.
    return "not checked";
}

}  // namespace

std::vector<std::string> read_log_tail(const std::filesystem::path& config_folder, std::size_t bytes) {
    const auto current = file_tail(config_folder / kLogFileName, bytes);
    std::vector<std::string> lines;
    if (current.size() < bytes) {
        // The old log fills only what the current one left: of 8192 bytes asked with 3000 found,
        // at most 5192 come from it. Its lines are added first to keep the oldest at the front.
        append_lines(file_tail(config_folder / kOldLogFileName, bytes - current.size()), lines);
    }
    append_lines(current, lines);
    return lines;
}

ReportFacts read_report_facts(std::string_view game_folder,
                              const std::optional<std::filesystem::path>& config_folder,
                              std::string_view server_address,
                              const std::map<std::string, std::string>& last_checks) {
    ReportFacts facts;
    facts.launcher_version = std::string(kRunningVersion);
    facts.system = platform::system_name();
    const auto trimmed = std::string(trim_white_space(game_folder));
    facts.game_folder = trimmed;
    const auto check = check_game_folder(game_folder, server_address);
    facts.game_check = std::string(check_words(check.check));
    if (check.version) facts.game_version = std::string(version_text(*check.version));
    if (!trimmed.empty()) {
        const auto folder = path_from_utf8(trimmed);
        const auto versions = read_mod_versions(folder);
        for (const auto& id : installed_mod_ids(folder)) {
            ReportMod mod{id, {}, {}};
            // The record decides which mods are listed; one without an entry in versions stays in
            // the report with an empty version.
            if (const auto version = versions.find(id); version != versions.end())
                mod.version = version->second;
            if (const auto line = last_checks.find(id); line != last_checks.end())
                mod.last_check = line->second;
            facts.mods.push_back(std::move(mod));
        }
    }
    if (config_folder) {
        if (const auto run = read_last_game_run(*config_folder))
            facts.last_game_run = game_run_summary(*run, game_folder);
        // Asks for a whole report's worth, since the room left beside the facts is not known yet;
        // report_text drops the oldest lines that do not fit.
        facts.log_lines = read_log_tail(*config_folder, kReportLimit);
    }
    return facts;
}

std::string home_folder_text() {
    return platform::environment_variable(platform::kWindows ? "USERPROFILE" : "HOME").value_or("");
}

}  // namespace vortelin
