#include "mods/mod_job.hpp"

#include "mods/download.hpp"
#include "mods/installed_record.hpp"
#include "mods/package.hpp"
#include "support/files.hpp"

namespace vortelin {
namespace fs = std::filesystem;

std::string package_folder_name(std::string_view game_version, std::string_view mod_name,
                                std::string_view mod_version) {
    std::string joined;
    joined.append(game_version).append("-").append(mod_name).append("-").append(mod_version);
    return sanitize_name(joined);
}

Outcome<std::vector<std::string>> install_mod(const std::string& base_url, const CatalogMod& mod,
                                              const std::optional<CatalogGame>& game, const std::string& folder,
                                              const std::optional<std::string>& token) {
    auto target = path_from_utf8(folder);
    std::vector<std::string> installed;

    if (game) {
        // The name is sanitized, so it is one plain component: it cannot leave the folder.
        target /= path_from_utf8(package_folder_name(game->version, mod.name, mod.version));
        if (auto made = create_folders(target); !made) return Failure(utf8_from_path(target) + ": " + made.error());
        const auto label = "Among Us " + game->version;
        auto bytes = download_bytes(base_url + "/" + game->file, label);
        if (!bytes) return Failure(std::move(bytes.error()));
        auto game_files = extract_package(*bytes, game->sha256, target, label);
        if (!game_files) return Failure(std::move(game_files.error()));
        if (!file_exists(target / "Among Us.exe")) return Failure(label + " package has no Among Us.exe");
        installed = std::move(*game_files);
    }

    const auto url = token ? base_url + "/download/" + mod.id + "?token=" + *token : base_url + "/" + mod.file;
    auto bytes = download_bytes(url, mod.name);
    if (!bytes) return Failure(std::move(bytes.error()));
    auto mod_files = extract_package(*bytes, mod.sha256, target, mod.name);
    if (!mod_files) return Failure(std::move(mod_files.error()));

    if (auto recorded = record_installed_files(target, mod.id, *mod_files); !recorded) {
        return Failure(std::move(recorded.error()));
    }
    installed.insert(installed.end(), std::make_move_iterator(mod_files->begin()),
                     std::make_move_iterator(mod_files->end()));
    return installed;
}

Outcome<ModJobDone> run_mod_job(const std::string& base_url, const ModJob& job) {
    if (job.remove) {
        auto removed = remove_mod(job.mod.id, path_from_utf8(job.folder));
        if (!removed) return Failure(std::move(removed.error()));
        return ModRemoved{std::to_string(*removed) + " files removed"};
    }
    auto files = install_mod(base_url, job.mod, job.game, job.folder, job.token);
    if (!files) return Failure(std::move(files.error()));
    return ModInstalled{std::move(*files)};
}

}  // namespace vortelin
