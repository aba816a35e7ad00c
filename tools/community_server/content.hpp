#pragma once

// The content folder a community server serves. Maintainers edit these files while the server
// runs; every request reads them afresh, so a change shows on the next request.
//
//   catalog.json   {"mods": [ModEntry...], "games": [GameEntry...], "sets": [SetEntry...]}
//   users.json     {"users": [UserEntry...]}
//   launcher.json  the published launcher release, served as it is
//   manifest.json  the plugin list, served as it is
//   targets.json   the community's signed list of packages and plugins, and targets.json.minisig,
//                  its signature: both served as they are (vortelin-sign targets writes them)
//   files/         everything downloadable: mod and game packages, plugins, launcher builds

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/outcome.hpp"

namespace vortelin::community {

struct ModEntry {
    std::string id;
    std::string name;
    std::string summary;
    std::string version;
    std::string file;  // below files/
    std::string sha256;
    std::vector<std::string> game_versions;
    std::vector<std::string> roles;  // Discord roles that may see the mod; "everyone" opens it to all
};

struct GameEntry {
    std::string version;
    std::string file;  // below files/
    std::string sha256;
};

// A set of mods as the maintainer wrote it: answered as it is (without its roles), so the
// launcher judges its form.
struct SetEntry {
    nlohmann::json answer;
    std::vector<std::string> roles;  // as a mod's: who sees the set once signed in
};

struct CatalogSource {
    std::vector<ModEntry> mods;
    std::vector<GameEntry> games;
    // Whether catalog.json has a "sets" list at all: without one the answer has no "sets" key.
    bool has_sets = false;
    std::vector<SetEntry> sets;
};

struct UserEntry {
    std::string id;  // Discord user id
    std::string name;
    std::vector<std::string> roles;
};

Outcome<CatalogSource> load_catalog_source(const std::filesystem::path& content);
Outcome<std::vector<UserEntry>> load_users(const std::filesystem::path& content);

const ModEntry* find_mod(const CatalogSource& catalog, std::string_view id);
const UserEntry* find_user(const std::vector<UserEntry>& users, std::string_view id);

}  // namespace vortelin::community
