#include "mods/plugins.hpp"

#include <nlohmann/json.hpp>
#include <set>

#include "archive/entry_path.hpp"
#include "install/flush_files.hpp"
#include "install/placement.hpp"
#include "install/recovery.hpp"
#include "net/download.hpp"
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

Outcome<std::vector<PublishedPlugin>> published_plugins(const std::string& base_url,
                                                        const std::string& game_version,
                                                        const StreamOptions& options,
                                                        const SignedTargets* signed_targets) {
    if (options.control) options.control->begin(JobStage::Downloading, "manifest.json");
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
    std::vector<PublishedPlugin> plugins;
    for (const auto& entry : *list) {
        if (!lists_version(entry, game_version)) continue;
        PublishedPlugin plugin{string_at(entry, "file"), string_at(entry, "sha256"), std::nullopt};
        // The region needs all of its plugins: one the community did not sign stops the whole sync.
        if (signed_targets) {
            auto signed_plugin = signed_target(*signed_targets, plugin.file, plugin.sha256, plugin.file);
            if (!signed_plugin) return Failure(std::move(signed_plugin.error()));
            plugin.signed_entry = std::move(*signed_plugin);
        }
        plugins.push_back(std::move(plugin));
    }
    return plugins;
}

Outcome<void> download_plugin(const std::string& base_url, const PublishedPlugin& plugin,
                              const fs::path& file, const StreamOptions& options) {
    StreamOptions plugin_options = options;
    if (plugin.signed_entry) plugin_options.size_limit = plugin.signed_entry->size;
    auto fetched = download_to_file(base_url + "/" + plugin.file, plugin.file, file, plugin_options);
    if (!fetched) return Failure(std::move(fetched.error()));
    if (options.control) options.control->begin(JobStage::Verifying, plugin.file);
    const auto& expected = plugin.signed_entry ? plugin.signed_entry->sha256 : plugin.sha256;
    if (!digest_matches(fetched->sha256, expected) ||
        (plugin.signed_entry && fetched->size != plugin.signed_entry->size)) {
        return Failure(plugin.file + " failed the integrity check");
    }
    return {};
}

std::optional<std::string> plugin_landing(std::string_view file) {
    if (leaves_folder(file)) return std::nullopt;
    const auto components = components_inside(file);
    if (!components || components->empty()) return std::nullopt;
    std::string to = "BepInEx/plugins";
    for (const auto component : *components) to.append("/").append(component);
    return to;
}

Outcome<PluginDownload> fetch_plugins(const std::string& base_url, const fs::path& folder,
                                      const std::string& game_version, JobControl& control,
                                      const TransferLimits& limits, const ConfigFolder& config,
                                      const SignedTargets* signed_targets) {
    const StreamOptions options{limits, &control};
    auto plugins = published_plugins(base_url, game_version, options, signed_targets);
    if (!plugins) return Failure(std::move(plugins.error()));

    std::vector<std::string> notes;
    auto lock = begin_folder_job(folder, config, &control, &notes);
    if (!lock) return Failure(std::move(lock.error()));
    auto staging = StagingFolder::create(folder);
    if (!staging) {
        end_folder_job(folder, config);
        return Failure("could not create plugins folder: " + staging.error());
    }
    PluginDownload download{folder,           game_version, std::move(*staging), {},
                            std::move(*lock), config,       std::move(notes)};
    for (auto& plugin : *plugins) {
        const auto staged = download.staging.download("plugin-" + std::to_string(download.plugins.size()));
        if (auto fetched = download_plugin(base_url, plugin, staged, options); !fetched)
            return Failure(fetched.error());
        download.plugins.push_back({std::move(plugin.file), staged});
    }
    if (download.plugins.empty()) return Failure("no plugins published for " + game_version);
    return download;
}

Outcome<void> write_plugins(PluginDownload& download) {
    const auto folder = download.folder / "BepInEx" / "plugins";
    if (auto made = create_folders(folder); !made) {
        return Failure("could not create plugins folder: " + naming(folder, made.error()));
    }
    const auto staging = download.staging.path();
    MovePlan plan;
    plan.journal.label = "the region plugins";
    std::set<std::string> seen;
    for (const auto& plugin : download.plugins) {
        const auto landing = plugin_landing(plugin.file);
        if (!landing) continue;
        const auto& to = *landing;
        const auto components = components_inside(plugin.file);
        const auto target = join_inside(download.folder, *components_inside(to));
        const auto from = plugin.staged.lexically_relative(staging).generic_u8string();
        if (!target || from.empty()) continue;
        // Two plugins of one name: the later one wins, as writing them in order would.
        if (!seen.insert(landing_key(*components)).second) {
            for (auto& move : plan.journal.moves) {
                if (landing_name(move.to) == landing_name(to))
                    move.from = std::string(from.begin(), from.end());
            }
            continue;
        }
        std::string aside;
        if (file_exists(*target) && !folder_exists(*target)) {
            aside = "replaced/" + std::to_string(plan.journal.moves.size());
        }
        plan.journal.moves.push_back({std::string(from.begin(), from.end()), to, std::move(aside)});
        plan.move_names.push_back("could not write " + plugin.file);
    }
    if (auto made = create_folders(download.staging.replaced()); !made) {
        return Failure("could not create plugins folder: " +
                       naming(download.staging.replaced(), made.error()));
    }
    // The plugins' data and names reach the disk before the journal that moves them does.
    std::vector<FileToFlush> written;
    for (const auto& plugin : download.plugins) written.push_back({plugin.staged, plugin.file});
    if (auto flushed = flush_files(staging, written, plan.journal.label, nullptr); !flushed) {
        end_folder_job(download.folder, download.config);
        return flushed;
    }
    Placement placement(download.folder, staging, download.config);
    auto placed = placement.move(std::move(plan), nullptr);
    if (placed) placed = placement.finish();
    if (placement.must_keep()) {
        download.staging.keep();
    } else {
        download.staging.discard(StagingFolder::Removal::Now);
    }
    end_folder_job(download.folder, download.config);
    return placed;
}

}  // namespace vortelin
