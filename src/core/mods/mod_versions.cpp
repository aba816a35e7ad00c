#include "mods/mod_versions.hpp"

#include <nlohmann/json.hpp>

#include "support/files.hpp"
#include "support/json_text.hpp"

namespace vortelin {
namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {
// An id and a version per mod; a longer file is not ours and reads as none.
constexpr std::size_t kVersionsLimit = 1024 * 1024;
}  // namespace

fs::path mod_versions_path(const fs::path& folder) {
    return folder / "BepInEx" / "vortelin-versions.json";
}

ModVersions read_mod_versions(const fs::path& folder) {
    ModVersions versions;
    const auto text = read_text_file(mod_versions_path(folder), kVersionsLimit);
    if (!text) return versions;
    const auto value = parse_json(*text);
    if (!value || !value->is_object()) return versions;
    for (const auto& [id, version] : value->items()) {
        if (version.is_string()) versions.emplace(id, version.get<std::string>());
    }
    return versions;
}

Outcome<void> write_mod_versions(const fs::path& folder, const ModVersions& versions) {
    return write_mod_versions_text(folder, to_pretty_json(json(versions)));
}

Outcome<void> write_mod_versions_text(const fs::path& folder, std::string_view text) {
    const auto path = mod_versions_path(folder);
    if (auto made = create_folders(path.parent_path()); !made) {
        return Failure("could not write the mod versions: " + naming(path.parent_path(), made.error()));
    }
    if (auto written = replace_file(path, text); !written) {
        return Failure("could not write the mod versions: " + naming(path, written.error()));
    }
    return {};
}

std::string versions_text_with(const fs::path& folder, const std::string& id, const std::string& version) {
    auto versions = read_mod_versions(folder);
    versions[id] = version;
    return to_pretty_json(json(versions));
}

std::string versions_text_without(const fs::path& folder, const std::string& id) {
    auto versions = read_mod_versions(folder);
    versions.erase(id);
    return to_pretty_json(json(versions));
}

Outcome<void> remember_mod_version(const fs::path& folder, const std::string& id,
                                   const std::string& version) {
    auto versions = read_mod_versions(folder);
    versions[id] = version;
    return write_mod_versions(folder, versions);
}

Outcome<void> forget_mod_version(const fs::path& folder, const std::string& id) {
    auto versions = read_mod_versions(folder);
    if (versions.erase(id) == 0) return {};
    return write_mod_versions(folder, versions);
}

std::optional<std::string> outdated_version(const CatalogMod& mod, bool installed,
                                            const ModVersions& remembered) {
    if (!installed || mod.version.empty()) return std::nullopt;
    const auto entry = remembered.find(mod.id);
    // A mod installed before versions were remembered has none here. Its files could be of any
    // version, the catalog's current one included, so offering an update would be a guess.
    if (entry == remembered.end() || entry->second.empty()) return std::nullopt;
    if (entry->second == mod.version) return std::nullopt;
    return entry->second;
}

}  // namespace vortelin
