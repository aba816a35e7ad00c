#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "support/outcome.hpp"

namespace vortelin {

struct CatalogMod {
    std::string id;
    std::string name;
    std::string summary;
    std::string version;
    std::string file;
    std::string sha256;
    std::vector<std::string> game_versions;
    friend bool operator==(const CatalogMod&, const CatalogMod&) = default;
};

// A complete copy of a supported game version that some mods need.
struct CatalogGame {
    std::string version;
    std::string file;
    std::string sha256;
    friend bool operator==(const CatalogGame&, const CatalogGame&) = default;
};

struct Catalog {
    std::vector<CatalogMod> mods;
    std::vector<CatalogGame> games;
};

// Reads a catalog answer key by key; fails only when there is no "mods" array.
Outcome<Catalog> catalog_from_json(const nlohmann::json& answer);

// GET base_url + "/catalog", with "?token=" + token (verbatim) and "&refresh=1" when asked.
Outcome<Catalog> fetch_catalog(const std::string& base_url, const std::optional<std::string>& token,
                               bool refresh);

}  // namespace vortelin
