/*
 * Turns a map of mod id to name and summary into a JSON file in the config folder and back.
 * remember_catalog reads the stored map, lays the catalog over it through with_catalog and writes
 * the merged result, so a smaller catalog does not shrink the file. The file is read afresh on
 * each call, with nothing held in memory between them.
 */
#include "mods/known_mods.hpp"

#include <nlohmann/json.hpp>

#include "support/files.hpp"
#include "support/json_text.hpp"

namespace vortelin {
namespace {

// A few thousand mods with their summaries stay far below this.
constexpr std::size_t kKnownModsLimit = 16 * 1024 * 1024;

}  // namespace

std::filesystem::path known_mods_path(const std::filesystem::path& config_folder) {
    return config_folder / "known-mods.json";
}

KnownMods read_known_mods(const std::optional<std::filesystem::path>& config_folder) {
    KnownMods known;
    if (!config_folder) return known;
    const auto text = read_text_file(known_mods_path(*config_folder), kKnownModsLimit);
    if (!text) return known;
    const auto value = parse_json(*text);
    if (!value || !value->is_object()) return known;
    for (const auto& [id, entry] : value->items()) {
        // Only the name is required: an entry without a summary still stays.
        if (id.empty() || !entry.is_object() || !has_string(entry, "name")) continue;
        known[id] = {string_at(entry, "name"), string_at(entry, "summary")};
    }
    return known;
}

KnownMods with_catalog(KnownMods known, const std::vector<CatalogMod>& mods) {
    for (const auto& mod : mods) {
        if (!mod.id.empty()) known[mod.id] = {mod.name, mod.summary};
    }
    return known;
}

Outcome<void> remember_catalog(const std::filesystem::path& config_folder,
                               const std::vector<CatalogMod>& mods) {
    const auto before = read_known_mods(config_folder);
    const auto after = with_catalog(before, mods);
    // A missing file reads as an empty map, which equals the result for an empty catalog; the
    // existence check makes that first call write the file anyway.
    if (after == before && file_exists(known_mods_path(config_folder))) return {};
    nlohmann::json value = nlohmann::json::object();
    for (const auto& [id, mod] : after) value[id] = {{"name", mod.name}, {"summary", mod.summary}};
    if (auto made = create_folders(config_folder); !made) return made;
    return replace_file(known_mods_path(config_folder), to_compact_json(value));
}

}  // namespace vortelin
