#include "app/installed_mods.hpp"

#include <algorithm>

#include "mods/installed_record.hpp"
#include "mods/mod_job.hpp"
#include "support/files.hpp"
#include "support/text.hpp"

namespace vortelin {
namespace fs = std::filesystem;

FileStamp stamp_of(const fs::path& file) {
    std::error_code error;
    const auto status = fs::status(file, error);
    if (error || !fs::is_regular_file(status)) return {};
    FileStamp stamp{true, fs::file_size(file, error), fs::last_write_time(file, error)};
    if (error) return {};
    return stamp;
}

std::optional<CatalogGame> game_package_for(const CatalogMod& mod, const std::vector<CatalogGame>& games) {
    const auto game = std::find_if(games.begin(), games.end(), [&](const CatalogGame& candidate) {
        return std::find(mod.game_versions.begin(), mod.game_versions.end(), candidate.version) !=
               mod.game_versions.end();
    });
    if (game == games.end()) return std::nullopt;
    return *game;
}

fs::path game_copy_folder(const fs::path& folder, const CatalogGame& game, const CatalogMod& mod) {
    return folder / path_from_utf8(package_folder_name(game.version, mod.name, mod.version));
}

InstalledMods read_installed_mods(std::string_view folder, const std::vector<CatalogMod>& mods,
                                  const std::vector<CatalogGame>& games, std::string_view server_address) {
    InstalledMods installed;
    const auto trimmed = trim_white_space(folder);
    if (trimmed.empty()) return installed;
    const auto path = path_from_utf8(trimmed);
    installed.ids = installed_mod_ids(path);
    installed.versions = read_mod_versions(path);
    for (const auto& mod : mods) {
        const auto game = game_package_for(mod, games);
        if (!game || mod.id.empty()) continue;
        const auto copy = game_copy_folder(path, *game, mod);
        if (!file_exists(installed_record_path(copy)) || !installed_mod_ids(copy).contains(mod.id)) continue;
        const auto copy_text = utf8_from_path(copy);
        installed.copies[mod.id] = {copy_text, utf8_from_path(copy.filename()),
                                    check_game_folder(copy_text, server_address).check};
    }
    return installed;
}

}  // namespace vortelin
