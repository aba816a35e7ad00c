#include "mods/set_code.hpp"

#include <nlohmann/json.hpp>

#include "support/base64.hpp"
#include "support/json_text.hpp"
#include "support/text.hpp"

namespace vortelin {
using json = nlohmann::json;

namespace {

// base64url without padding (RFC 4648 section 5), from the strict standard form.
std::string base64url(std::string_view bytes) {
    auto text = base64_encode({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
    while (!text.empty() && text.back() == '=') text.pop_back();
    for (auto& c : text) {
        if (c == '+') c = '-';
        if (c == '/') c = '_';
    }
    return text;
}

std::optional<std::string> from_base64url(std::string_view text) {
    std::string standard(text);
    for (auto& c : standard) {
        if (c == '-') {
            c = '+';
        } else if (c == '_') {
            c = '/';
        } else if (c == '+' || c == '/' || c == '=') {
            return std::nullopt;  // the standard alphabet and padding are not this code's
        }
    }
    if (standard.size() % 4 == 1) return std::nullopt;
    standard.append((4 - standard.size() % 4) % 4, '=');
    auto bytes = base64_decode(standard);
    if (!bytes) return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

Failure damaged(std::string_view what) {
    return Failure("the set code is damaged (" + std::string(what) + ")");
}

}  // namespace

std::string set_code_text(const ModSet& set) {
    json mods = json::array();
    for (const auto& mod : set.mods) mods.push_back(json::array({mod.id, mod.version}));
    json code{{"g", set.game_version}, {"m", std::move(mods)}};
    if (!set.name.empty()) code["n"] = set.name;
    if (set.region) code["r"] = 1;
    return std::string(kSetCodePrefix) + base64url(to_compact_json(code));
}

Outcome<ModSet> parse_set_code(std::string_view text) {
    const auto code = trim_white_space(text);
    if (code.size() > kSetCodeLimit) return Failure("the set code is too long");
    if (!code.starts_with(kSetCodePrefix))
        return Failure("not a set code: it does not start with " + std::string(kSetCodePrefix));
    const auto decoded = from_base64url(code.substr(kSetCodePrefix.size()));
    if (!decoded) return damaged("not base64url");
    const auto value = parse_json(*decoded);
    if (!value) return damaged("not JSON: " + value.error());
    if (!value->is_object()) return damaged("not an object");

    json set{{"name", std::string(kPastedSetName)}};
    if (const auto name = value->find("n"); name != value->end()) {
        if (!name->is_string()) return damaged("a name that is not a text");
        set["name"] = *name;
    }
    const auto game = value->find("g");
    if (game == value->end() || !game->is_string()) return damaged("no game version");
    set["gameVersion"] = *game;
    if (const auto region = value->find("r"); region != value->end()) {
        if (!region->is_number_integer() || (*region != 0 && *region != 1))
            return damaged("a region other than 0 or 1");
        set["region"] = *region == 1;
    }
    const auto mods = value->find("m");
    if (mods == value->end() || !mods->is_array()) return damaged("no mod list");
    json entries = json::array();
    for (const auto& mod : *mods) {
        if (!mod.is_array() || mod.size() != 2 || !mod[0].is_string() || !mod[1].is_string())
            return damaged("a mod that is not an id and a version");
        entries.push_back({{"id", mod[0]}, {"version", mod[1]}});
    }
    set["mods"] = std::move(entries);
    auto parsed = mod_set_from_json(set);
    if (!parsed) return Failure("the set code is not a set: " + parsed.error());
    return parsed;
}

Outcome<FolderSet> set_of_folder(std::string name, const FolderState& folder) {
    if (!folder.check.version) return Failure("this game folder holds no supported Among Us version");
    FolderSet result;
    result.set.name = std::move(name);
    result.set.game_version = std::string(version_text(*folder.check.version));
    result.set.region = folder.check.check == GameCheck::RegionInstalled;
    for (const auto& id : folder.installed) {
        const auto version = folder.versions.find(id);
        if (version == folder.versions.end() || version->second.empty()) {
            result.without_version.push_back(id);
        } else {
            result.set.mods.push_back({id, version->second});
        }
    }
    if (result.set.mods.empty()) return Failure("no mod installed here has a known version to share");
    return result;
}

}  // namespace vortelin
