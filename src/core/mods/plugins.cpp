#include "mods/plugins.hpp"

#include <nlohmann/json.hpp>

#include "mods/download.hpp"
#include "mods/entry_path.hpp"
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

Outcome<std::vector<PluginFile>> fetch_plugins(const std::string& base_url, const std::string& game_version) {
    auto answer = http_get_text(base_url + "/manifest.json");
    if (!answer) return Failure(failure_text(answer.error(), "server not reachable: ", "invalid manifest: "));
    auto manifest = parse_json(*answer);
    if (!manifest) return Failure("invalid manifest: " + manifest.error());
    if (!manifest->is_object()) return Failure("manifest has no plugin list");
    const auto list = manifest->find("plugins");
    if (list == manifest->end() || !list->is_array()) return Failure("manifest has no plugin list");

    std::vector<PluginFile> plugins;
    for (const auto& entry : *list) {
        // Checked before the version, so a broken entry fails the sync whatever version it is for.
        if (!has_string(entry, "file")) return Failure("manifest entry without file");
        if (!lists_version(entry, game_version)) continue;
        auto file = string_at(entry, "file");
        auto bytes = download_bytes(base_url + "/" + file, file);
        if (!bytes) return Failure(std::move(bytes.error()));
        if (!verify_sha256(*bytes, string_at(entry, "sha256"))) return Failure(file + " failed the integrity check");
        plugins.push_back({std::move(file), std::move(*bytes)});
    }
    if (plugins.empty()) return Failure("no plugins published for " + game_version);
    return plugins;
}

Outcome<void> write_plugins(const fs::path& game_folder, const std::vector<PluginFile>& plugins) {
    const auto folder = game_folder / "BepInEx" / "plugins";
    if (auto made = create_folders(folder); !made) return Failure("could not create plugins folder: " + made.error());
    for (const auto& plugin : plugins) {
        if (leaves_folder(plugin.file)) continue;
        const auto target = join_inside(folder, *components_inside(plugin.file));
        if (!target) continue;
        if (auto written = write_file(*target, plugin.bytes); !written) {
            return Failure("could not write " + plugin.file + ": " + written.error());
        }
    }
    return {};
}

}  // namespace vortelin
