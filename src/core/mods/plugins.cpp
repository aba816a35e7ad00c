#include "mods/plugins.hpp"

#include <nlohmann/json.hpp>

#include "mods/download.hpp"
#include "mods/entry_path.hpp"
#include "mods/placement.hpp"
#include "server/http_client.hpp"
#include "support/files.hpp"
#include "support/json_text.hpp"

namespace vortelin {
namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

bool lists_version(const json& entry, const std::string& version) {
    const auto versions = entry.find("versions");
    if (versions == entry.end() || !versions->is_array()) return false;
    for (const auto& element : *versions) {
        if (element.is_string() && element.get_ref<const std::string&>() == version) return true;
    }
    return false;
}

}  // namespace

Outcome<PluginDownload> fetch_plugins(const std::string& base_url, const fs::path& folder,
                                      const std::string& game_version, JobControl& control,
                                      const TransferLimits& limits) {
    const StreamOptions options{limits, &control};
    control.begin(JobStage::Downloading, "manifest.json");
    auto answer = http_get_text(base_url + "/manifest.json", options);
    if (!answer) return Failure(failure_text(answer.error(), "server not reachable: ", "invalid manifest: "));
    auto manifest = parse_json(*answer);
    if (!manifest) return Failure("invalid manifest: " + manifest.error());
    if (!manifest->is_object()) return Failure("manifest has no plugin list");
    const auto list = manifest->find("plugins");
    if (list == manifest->end() || !list->is_array()) return Failure("manifest has no plugin list");
    // Checked before anything is fetched, so a broken entry fails the sync whatever version it is for.
    for (const auto& entry : *list) {
        if (!has_string(entry, "file")) return Failure("manifest entry without file");
    }

    auto staging = StagingFolder::create(folder);
    if (!staging) return Failure("could not create plugins folder: " + staging.error());
    PluginDownload download{folder, game_version, std::move(*staging), {}};
    for (const auto& entry : *list) {
        if (!lists_version(entry, game_version)) continue;
        auto file = string_at(entry, "file");
        const auto staged = download.staging.download("plugin-" + std::to_string(download.plugins.size()));
        auto fetched = download_to_file(base_url + "/" + file, file, staged, options);
        if (!fetched) return Failure(std::move(fetched.error()));
        control.begin(JobStage::Verifying, file);
        if (!digest_matches(fetched->sha256, string_at(entry, "sha256"))) {
            return Failure(file + " failed the integrity check");
        }
        download.plugins.push_back({std::move(file), staged});
    }
    if (download.plugins.empty()) return Failure("no plugins published for " + game_version);
    return download;
}

Outcome<void> write_plugins(PluginDownload& download) {
    const auto folder = download.folder / "BepInEx" / "plugins";
    if (auto made = create_folders(folder); !made)
        return Failure("could not create plugins folder: " + made.error());
    std::vector<PlannedMove> moves;
    for (const auto& plugin : download.plugins) {
        if (leaves_folder(plugin.file)) continue;
        const auto target = join_inside(folder, *components_inside(plugin.file));
        if (!target) continue;
        moves.push_back({plugin.staged, *target, "could not write " + plugin.file});
    }
    Placement placement(download.staging.replaced());
    if (auto placed = placement.move(moves, {}, nullptr); !placed) return placed;
    download.staging.discard(StagingFolder::Removal::Now);
    return {};
}

}  // namespace vortelin
