#include "mods/file_check.hpp"

#include <nlohmann/json.hpp>
#include <set>

#include "archive/entry_path.hpp"
#include "install/recovery.hpp"
#include "mods/hash_files.hpp"
#include "mods/installed_record.hpp"
#include "support/files.hpp"

namespace vortelin {
namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

std::vector<std::string> recorded_files(const json& list) {
    std::vector<std::string> files;
    if (!list.is_array()) return files;
    for (const auto& element : list) {
        if (element.is_string()) files.push_back(element.get<std::string>());
    }
    return files;
}

// The order of a mod without digests: as if it came after every other.
constexpr std::uint64_t kUnknownOrder = UINT64_MAX;

std::string lower(std::string_view text) {
    std::string result(text);
    for (auto& c : result) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return result;
}

}  // namespace

std::string ModFileCheck::text() const {
    switch (result) {
        case Result::Ok:
            return "ok";
        case Result::Differs:
            return std::to_string(changed.size()) + " changed, " + std::to_string(missing.size()) +
                   " missing";
        case Result::NotCheckable:
            break;
    }
    return "not checkable";
}

bool is_player_setting(std::string_view recorded) {
    const auto landing = landing_name(recorded);
    return landing && lower(*landing).starts_with("bepinex/config/");
}

std::map<std::string, std::optional<std::vector<OwnFile>>> own_files(const json& record,
                                                                     const DigestBook& digests) {
    std::map<std::string, std::optional<std::vector<OwnFile>>> mods;
    if (!record.is_object()) return mods;
    // Who placed each file last: the highest order among the mods that list it. A mod without
    // digests could have come at any time: its files are nobody else's to judge.
    std::map<std::string, std::uint64_t> top_order;
    for (const auto& [id, list] : record.items()) {
        const auto entry = digests.find(id);
        const auto order = entry == digests.end() ? kUnknownOrder : entry->second.order;
        for (const auto& file : recorded_files(list)) {
            const auto landing = landing_name(file);
            if (!landing) continue;
            auto& top = top_order[*landing];
            top = std::max(top, order);
        }
    }
    for (const auto& [id, list] : record.items()) {
        auto& own = mods[id];
        const auto entry = digests.find(id);
        if (entry == digests.end()) continue;
        std::vector<OwnFile> files;
        bool checkable = true;
        std::set<std::string> seen;
        for (const auto& file : recorded_files(list)) {
            const auto landing = landing_name(file);
            if (!landing || !seen.insert(*landing).second) continue;
            const auto digest = entry->second.files.find(file);
            if (digest == entry->second.files.end()) {
                checkable = false;
                break;
            }
            if (top_order[*landing] != entry->second.order) continue;  // a later mod's now
            files.push_back({file, digest->second});
        }
        if (checkable) own = std::move(files);
    }
    return mods;
}

std::set<std::string> placed_later(const json& record, const DigestBook& digests, const std::string& id) {
    std::set<std::string> later;
    const auto own = digests.find(id);
    if (own == digests.end() || !record.is_object()) return later;
    for (const auto& [other, list] : record.items()) {
        const auto entry = digests.find(other);
        if (other == id || (entry != digests.end() && entry->second.order <= own->second.order)) continue;
        for (const auto& file : recorded_files(list)) {
            if (auto landing = landing_name(file)) later.insert(std::move(*landing));
        }
    }
    return later;
}

Outcome<FileCheckResults> check_installed_files(const fs::path& folder, JobControl* control,
                                                const ConfigFolder& config, unsigned threads) {
    auto lock = VORTELIN_TRY(lock_recovered(folder, config, control));
    const auto mods = own_files(read_installed_record(folder), read_digests(folder));

    struct Place {
        std::string id;
        const OwnFile* file;
    };
    std::vector<FileToHash> to_hash;
    std::vector<Place> places;
    FileCheckResults results;
    for (const auto& [id, own] : mods) {
        results[id].result = own ? ModFileCheck::Result::Ok : ModFileCheck::Result::NotCheckable;
        if (!own) continue;
        for (const auto& file : *own) {
            const auto components = mod_file_components(file.name);
            const auto path = components ? join_inside(folder, *components) : std::nullopt;
            if (!path) continue;  // a name no install could have placed
            // A setting the player changed is theirs: it only has to be there.
            if (is_player_setting(file.name)) {
                if (!file_exists(*path)) results[id].missing.push_back(file.name);
                continue;
            }
            to_hash.push_back({*path, file.digest.size});
            places.push_back({id, &file});
        }
    }
    auto hashed = VORTELIN_TRY(hash_files(to_hash, "installed files", control, threads));
    for (std::size_t i = 0; i < places.size(); ++i) {
        auto& check = results[places[i].id];
        const auto& name = places[i].file->name;
        const auto& got = (hashed)[i];
        switch (got.state) {
            case HashedFile::State::Missing:
                check.missing.push_back(name);
                break;
            case HashedFile::State::Hashed:
                if (got.digest == places[i].file->digest) break;
                check.changed.push_back(name);
                break;
            case HashedFile::State::OtherSize:
            case HashedFile::State::Unreadable:
                check.changed.push_back(name);
                break;
        }
    }
    for (auto& [id, check] : results) {
        if (!check.changed.empty() || !check.missing.empty()) check.result = ModFileCheck::Result::Differs;
    }
    return results;
}

}  // namespace vortelin
