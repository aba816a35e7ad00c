/*
 * Gathers what a finished game left in its folder, puts it into words and keeps it as JSON.
 * read_game_end fills a GameRun step by step and returns early once a fact is missing, so the
 * later fields stay empty. The two text functions branch on those same gaps. write_last_game_run
 * leaves out the keys of empty fields, and read_last_game_run takes a missing key as an empty
 * field, except for the folder, times and errors flag, without which it returns no run.
 */
#include "app/game_run.hpp"

#include <nlohmann/json.hpp>

#include "app/age_words.hpp"
#include "mods/installed_record.hpp"
#include "mods/kept_packages.hpp"
#include "mods/mod_versions.hpp"
#include "platform/utf8_path.hpp"
#include "support/files.hpp"
#include "support/json_text.hpp"
#include "support/text.hpp"

namespace vortelin {
namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

// In bytes, like the two text limits below: a name of 64 two-byte letters is 128 long and is
// refused.
constexpr std::size_t kFileLimit = 16 * 1024;
constexpr std::size_t kLongestFolder = 1024;
constexpr std::size_t kLongestName = 64;

// A name or version read back, to be shown: short readable text.
bool showable(std::string_view text, std::size_t longest) {
    if (text.empty() || text.size() > longest || !is_valid_utf8(text)) return false;
    for (const char c : text) {
        // Plain char may be signed: without the cast, the bytes of non-ASCII letters would be
        // negative and be refused as control characters.
        if (static_cast<unsigned char>(c) < 0x20) return false;
    }
    return true;
}

// Missing, not a string and not showable all give none; the caller decides whether that drops one
// field or the whole run.
std::optional<std::string> text_at(const json& file, std::string_view key, std::size_t longest) {
    const auto found = file.find(key);
    if (found == file.end() || !found->is_string()) return std::nullopt;
    auto text = found->get<std::string>();
    if (!showable(text, longest)) return std::nullopt;
    return text;
}

std::optional<std::int64_t> time_at(const json& file, std::string_view key) {
    const auto found = file.find(key);
    // The type is checked before get, which throws on a string. A number written as 12.0 is
    // refused too.
    if (found == file.end() || !found->is_number_integer()) return std::nullopt;
    const auto seconds = found->get<std::int64_t>();
    if (!plausible_install_time(seconds)) return std::nullopt;
    return seconds;
}

}  // namespace

GameRun read_game_end(const std::string& folder, std::int64_t started_at, std::int64_t ended_at,
                      const std::optional<fs::path>& cache) {
    GameRun run{folder, started_at, ended_at};
    const auto path = path_from_utf8(folder);
    // No log (the loader never ran) shows no errors.
    const auto log = read_loader_log_tail(path);
    if (!log) return run;
    // Set apart from the blame: errors can be true while no plugin is blamed, and game_run_summary
    // has its own words for that.
    run.errors = loader_log_shows_errors(*log);
    run.blame = blame_in_loader_log(*log, read_installed_record(path));
    if (!run.blame) return run;
    run.blamed_name = run.blame->mod ? *run.blame->mod : run.blame->source;
    // A plugin that no installed mod placed has no id to look up, so version, change and roll back
    // stay empty.
    if (!run.blame->mod) return run;
    const auto& id = *run.blame->mod;
    const auto versions = read_mod_versions(path);
    // An empty version counts as not known, so the summary says so instead of printing a blank.
    if (const auto version = versions.find(id); version != versions.end() && !version->second.empty())
        run.version = version->second;
    const auto times = read_install_times(path);
    if (const auto time = times.find(id); time != times.end()) run.changed = time->second;
    if (cache) {
        // Needs run.version, so the versions are read first.
        if (auto back = roll_back_package(*cache, read_kept_packages(*cache), id, run.version))
            run.roll_back_to = back->version;
    }
    return run;
}

std::optional<std::string> game_errors_line(const GameRun& run, std::int64_t now) {
    if (!run.blame) return std::nullopt;
    auto line = game_errors_text(*run.blame, run.blamed_name);
    if (run.changed) {
        // When age_words gives none, the line ends after the name, without empty brackets.
        if (const auto age = age_words(run.changed->at, now))
            line += " (" + std::string(change_word(run.changed->change)) + " " + *age + ")";
    }
    return line;
}

std::string game_run_summary(const GameRun& run, std::string_view report_folder) {
    std::string line = "Last game run: " + utc_minute_text(run.started_at);
    // run.folder is already trimmed; trimming the other side keeps stray spaces from making the
    // same folder look different.
    if (run.folder != trim_white_space(report_folder)) line += " in " + run.folder;
    line += ", ran " + length_words(run.ended_at - run.started_at);
    // The order matters: errors, then blame, then mod. Each later line relies on the ones before
    // having been ruled out, and run.blame is dereferenced from here on.
    if (!run.errors) return line + ", no errors in the mod loader's log";
    if (!run.blame) return line + ", ended with errors, none from a plugin";
    line += ", ended with errors from " + run.blamed_name;
    if (!run.blame->mod) return line + " (a plugin no installed mod placed)";
    line += " (" + *run.blame->mod + (run.version ? " " + *run.version : ", version not known");
    if (run.changed)
        line += ", " + std::string(change_word(run.changed->change)) + " " + utc_minute_text(run.changed->at);
    return line + ")";
}

Outcome<void> write_last_game_run(const fs::path& config, const GameRun& run) {
    json file = {
        {"folder", run.folder}, {"started", run.started_at}, {"ended", run.ended_at}, {"errors", run.errors}};
    if (run.blame) {
        // The reader takes this key as the sign that there was a blame, so it is written only with
        // one, and always together with name.
        file["source"] = run.blame->source;
        file["name"] = run.blamed_name;
        if (run.blame->mod) file["mod"] = *run.blame->mod;
    }
    if (run.version) file["version"] = *run.version;
    if (run.changed) {
        file["changed"] = run.changed->at;
        file["change"] = std::string(change_word(run.changed->change));
    }
    if (run.roll_back_to) file["roll_back_to"] = *run.roll_back_to;
    const auto path = config / path_from_utf8(kLastGameRunName);
    // The folder comes first, since the file is written inside it.
    if (auto made = create_folders(config); !made)
        return Failure("could not keep the last game run: " + naming(config, made.error()));
    if (auto written = replace_file(path, to_pretty_json(file)); !written)
        return Failure("could not keep the last game run: " + naming(path, written.error()));
    return {};
}

std::optional<GameRun> read_last_game_run(const fs::path& config) {
    const auto text = read_text_file(config / path_from_utf8(kLastGameRunName), kFileLimit);
    if (!text) return std::nullopt;
    const auto file = parse_json(*text);
    if (!file || !file->is_object()) return std::nullopt;
    const auto folder = text_at(*file, "folder", kLongestFolder);
    const auto started = time_at(*file, "started");
    const auto ended = time_at(*file, "ended");
    const auto errors = file->find("errors");
    // Equal times pass as a run of zero seconds; started 100 and ended 99 does not.
    if (!folder || !started || !ended || *ended < *started || errors == file->end() || !errors->is_boolean())
        return std::nullopt;
    GameRun run{*folder, *started, *ended, errors->get<bool>()};
    if (file->contains("source")) {
        auto source = text_at(*file, "source", kLongestName);
        auto name = text_at(*file, "name", kLongestName);
        // A blame without a usable name refuses the whole run, while an unusable mod below only
        // leaves the plugin blamed without one.
        if (!source || !name) return std::nullopt;
        run.blame = LoaderLogBlame{std::move(*source), text_at(*file, "mod", kLongestName)};
        run.blamed_name = std::move(*name);
    }
    run.version = text_at(*file, "version", kLongestName);
    // Time and word count only as a pair: with an unknown word, changed stays empty and the rest
    // of the run is kept.
    if (const auto at = time_at(*file, "changed")) {
        if (const auto change = change_of_word(string_at(*file, "change")))
            run.changed = InstallTime{*at, *change};
    }
    run.roll_back_to = text_at(*file, "roll_back_to", kLongestName);
    return run;
}

}  // namespace vortelin
