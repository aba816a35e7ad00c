#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "server/catalog.hpp"
#include "support/outcome.hpp"

namespace vortelin {

// What a mod row's button asks the mod worker to do.
struct ModJob {
    CatalogMod mod;
    std::optional<CatalogGame> game;  // only for "Install + game"
    std::string folder;               // the trimmed game folder
    std::optional<std::string> token;
    bool remove = false;
};

struct ModInstalled {
    std::vector<std::string> files;  // game files first, then the mod's
};
struct ModRemoved {
    std::string text;  // "N files removed"
};
using ModJobDone = std::variant<ModInstalled, ModRemoved>;

std::string package_folder_name(std::string_view game_version, std::string_view mod_name,
                                std::string_view mod_version);

Outcome<std::vector<std::string>> install_mod(const std::string& base_url, const CatalogMod& mod,
                                              const std::optional<CatalogGame>& game, const std::string& folder,
                                              const std::optional<std::string>& token);

// The mod worker's body: a removal or an install, as the job says.
Outcome<ModJobDone> run_mod_job(const std::string& base_url, const ModJob& job);

}  // namespace vortelin
