/*
 * Turns the gathered facts into one text of bounded size, with the home folder replaced
 * throughout. report_text builds the facts as a head, replaces the home folder in it, cuts it to
 * half the limit and then fills the rest with log lines, newest first. Replacing comes before
 * measuring at each step, because the placeholder can be longer than the path it stands for. The
 * functions keep no state and read no files, so the same input gives the same report.
 */
#include "app/report_text.hpp"

#include <algorithm>

#include "support/text.hpp"

namespace vortelin {
namespace {

// The facts may take half the report; the log lines get what is left.
constexpr std::size_t kFactsLimit = kReportLimit / 2;

// Bytes from 0x80 up belong to UTF-8 characters outside ASCII, so an accented letter also
// continues a name. The cast matters where char is signed, as such bytes would be negative there.
bool continues_name(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || c == '.' || static_cast<unsigned char>(c) >= 0x80;
}

// The result must keep the length of text, because without_home uses positions found in this copy
// to cut the original.
std::string comparable(std::string_view text, bool windows) {
    if (!windows) return std::string(text);
    auto out = ascii_lowercase(text);
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

// Cuts at a line's end at or before limit bytes, so no line or character is left half.
std::string cut_to(std::string text, std::size_t limit) {
    if (text.size() <= limit) return text;
    // Looking no further than limit - 1 leaves room for the line break itself: with limit 10 and
    // breaks at 6 and 12, the first 7 bytes stay.
    const auto end = text.rfind('\n', limit == 0 ? 0 : limit - 1);
    text.resize(end == std::string::npos ? 0 : end + 1);
    return text;
}

}  // namespace

std::string without_home(std::string_view text, std::string_view home, bool windows) {
    while (!home.empty() && (home.back() == '/' || home.back() == '\\')) home.remove_suffix(1);
    // "/" or "C:" is no one's name.
    if (home.size() <= 2) return std::string(text);
    const std::string placeholder = windows ? "%USERPROFILE%" : "~";
    const auto haystack = comparable(text, windows);
    const auto needle = comparable(home, windows);
    std::string out;
    std::size_t done = 0;
    // Matches are found in the comparable copy but copied from text, so the rest keeps its letter
    // case and slashes. With home "/home/al", "/home/al/x /home/alice" becomes "~/x /home/alice".
    for (auto at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) {
        if (at < done) continue;
        const auto end = at + needle.size();
        // "/home/al" is not the start of "/home/alice".
        if (end < text.size() && continues_name(text[end])) continue;
        out += text.substr(done, at - done);
        out += placeholder;
        done = end;
    }
    out += text.substr(done);
    return out;
}

std::string report_text(const ReportFacts& facts, std::string_view home, bool windows) {
    std::string head = "Vortelin Launcher report\n";
    head += "Launcher: " + facts.launcher_version + "\n";
    head += "System: " + facts.system + "\n";
    head += "Game folder: " + facts.game_folder + "\n";
    head += "Game: " + facts.game_check;
    if (!facts.game_version.empty()) head += ", Among Us " + facts.game_version;
    head += "\n";
    if (!facts.last_game_run.empty()) head += facts.last_game_run + "\n";
    head += "Installed mods: " + std::to_string(facts.mods.size()) + "\n";
    for (std::size_t index = 0; index < facts.mods.size(); ++index) {
        const auto& mod = facts.mods[index];
        std::string line = "  " + mod.id + " " + (mod.version.empty() ? "(version not known)" : mod.version);
        if (!mod.last_check.empty()) line += ", Check files: " + mod.last_check;
        line = without_home(line, home, windows) + "\n";
        // Counts the current mod too: stopping at index 3 of 5 gives "and 2 more". Its length is
        // reserved before each line is added, so it still fits when the loop stops.
        const std::string more = "  ... and " + std::to_string(facts.mods.size() - index) + " more\n";
        if (head.size() + line.size() + more.size() > kFactsLimit) {
            head += more;
            break;
        }
        head += line;
    }
    head = cut_to(without_home(head, home, windows), kFactsLimit);

    const std::string log_title = "Last log lines:\n";
    // Cannot wrap below zero: head is at most 4096 bytes and the title is 16, which leaves at
    // least 4080 of the 8192.
    auto room = kReportLimit - head.size() - log_title.size();
    std::vector<std::string> tail;
    for (auto line = facts.log_lines.rbegin(); line != facts.log_lines.rend(); ++line) {
        auto shown = without_home(*line, home, windows) + "\n";
        // Stops at the first line that does not fit instead of trying older, shorter ones, so the
        // lines shown have no gap between them.
        if (shown.size() > room) break;
        room -= shown.size();
        tail.push_back(std::move(shown));
    }
    std::string report = head + log_title;
    for (auto line = tail.rbegin(); line != tail.rend(); ++line) report += *line;
    return report;
}

}  // namespace vortelin
