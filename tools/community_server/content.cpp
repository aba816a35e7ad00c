#include "content.hpp"

#include <nlohmann/json.hpp>

#include "support/files.hpp"
#include "support/json_text.hpp"

namespace vortelin::community {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// The array under key in a content file; its absence is a maintainer's mistake worth naming.
Outcome<json> read_array(const fs::path& content, std::string_view file, std::string_view key) {
    const auto path = content / file;
    auto text = read_text_file(path);
    if (!text) return Failure(utf8_from_path(path) + ": " + text.error());
    auto value = parse_json(*text);
    if (!value) return Failure(utf8_from_path(path) + ": " + value.error());
    if (!value->is_object() || !value->contains(key) || !(*value)[key].is_array()) {
        return Failure(utf8_from_path(path) + ": no \"" + std::string(key) + "\" list");
    }
    return (*value)[key];
}

}  // namespace

Outcome<CatalogSource> load_catalog_source(const fs::path& content) {
    auto mods = read_array(content, "catalog.json", "mods");
    if (!mods) return Failure(mods.error());
    CatalogSource catalog;
    for (const auto& mod : *mods) {
        catalog.mods.push_back({string_at(mod, "id"), string_at(mod, "name"), string_at(mod, "summary"),
                                string_at(mod, "version"), string_at(mod, "file"), string_at(mod, "sha256"),
                                strings_at(mod, "gameVersions"), strings_at(mod, "roles")});
    }
    // Game packages are optional: a community may publish none.
    if (auto games = read_array(content, "catalog.json", "games")) {
        for (const auto& game : *games) {
            catalog.games.push_back(
                {string_at(game, "version"), string_at(game, "file"), string_at(game, "sha256")});
        }
    }
    // Sets are optional too; an element that is not an object is answered as it is, for the
    // launcher to name.
    if (auto sets = read_array(content, "catalog.json", "sets")) {
        catalog.has_sets = true;
        for (auto& set : *sets) {
            SetEntry entry{set, strings_at(set, "roles")};
            if (entry.answer.is_object()) entry.answer.erase("roles");
            catalog.sets.push_back(std::move(entry));
        }
    }
    return catalog;
}

Outcome<std::vector<UserEntry>> load_users(const fs::path& content) {
    auto users = read_array(content, "users.json", "users");
    if (!users) return Failure(users.error());
    std::vector<UserEntry> result;
    for (const auto& user : *users) {
        result.push_back({string_at(user, "id"), string_at(user, "name"), strings_at(user, "roles")});
    }
    return result;
}

const ModEntry* find_mod(const CatalogSource& catalog, std::string_view id) {
    for (const auto& mod : catalog.mods) {
        if (!mod.id.empty() && mod.id == id) return &mod;
    }
    return nullptr;
}

const UserEntry* find_user(const std::vector<UserEntry>& users, std::string_view id) {
    for (const auto& user : users) {
        if (!user.id.empty() && user.id == id) return &user;
    }
    return nullptr;
}

}  // namespace vortelin::community
