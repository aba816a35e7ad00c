#include "mods/install_times.hpp"

#include <nlohmann/json.hpp>

#include "support/files.hpp"
#include "support/json_text.hpp"

namespace vortelin {
namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

// A time and a word per mod; a longer file is not ours and reads as none.
constexpr std::size_t kTimesLimit = 1024 * 1024;
// 2015-01-01 and 9999-12-31: a time outside is no install of this launcher's.
constexpr std::int64_t kEarliest = 1420070400;
constexpr std::int64_t kLatest = 253402300799;

constexpr InstallChange kChanges[] = {InstallChange::Installed, InstallChange::Updated,
                                      InstallChange::RolledBack};

std::optional<InstallTime> time_of(const json& entry) {
    if (!entry.is_object()) return std::nullopt;
    const auto at = entry.find("at");
    if (at == entry.end() || !at->is_number_integer()) return std::nullopt;
    const auto seconds = at->get<std::int64_t>();
    const auto change = change_of_word(string_at(entry, "change"));
    if (!plausible_install_time(seconds) || !change) return std::nullopt;
    return InstallTime{seconds, *change};
}

std::string text_of(const InstallTimes& times) {
    json file = json::object();
    for (const auto& [id, time] : times) {
        file[id] = {{"at", time.at}, {"change", std::string(change_word(time.change))}};
    }
    return to_pretty_json(file);
}

}  // namespace

fs::path install_times_path(const fs::path& folder) {
    return folder / "BepInEx" / "vortelin-install-times.json";
}

InstallTimes read_install_times(const fs::path& folder) {
    InstallTimes times;
    const auto text = read_text_file(install_times_path(folder), kTimesLimit);
    if (!text) return times;
    const auto value = parse_json(*text);
    if (!value || !value->is_object()) return times;
    for (const auto& [id, entry] : value->items()) {
        if (auto time = time_of(entry)) times.emplace(id, *time);
    }
    return times;
}

std::string install_times_text_with(const fs::path& folder, const std::string& id, InstallTime time) {
    auto times = read_install_times(folder);
    times[id] = time;
    return text_of(times);
}

std::string install_times_text_without(const fs::path& folder, const std::string& id) {
    auto times = read_install_times(folder);
    times.erase(id);
    return text_of(times);
}

bool plausible_install_time(std::int64_t seconds) {
    return seconds >= kEarliest && seconds <= kLatest;
}

std::optional<InstallChange> change_of_word(std::string_view word) {
    for (const auto change : kChanges) {
        if (word == change_word(change)) return change;
    }
    return std::nullopt;
}

std::string_view change_word(InstallChange change) {
    switch (change) {
        case InstallChange::Installed:
            return "installed";
        case InstallChange::Updated:
            return "updated";
        case InstallChange::RolledBack:
            return "rolled back";
    }
    return "installed";
}

}  // namespace vortelin
