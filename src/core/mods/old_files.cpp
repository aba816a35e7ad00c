#include "mods/old_files.hpp"

#include <nlohmann/json.hpp>
#include <optional>
#include <set>

#include "archive/entry_path.hpp"

namespace vortelin {
namespace {

std::optional<std::string> landing_of(const std::string& name) {
    // The launcher's own files are never an old version's.
    const auto components = mod_file_components(name);
    if (!components) return std::nullopt;
    return landing_key(*components);
}

void add_landings(const nlohmann::json& names, std::set<std::string>& keys) {
    if (!names.is_array()) return;
    for (const auto& name : names) {
        if (!name.is_string()) continue;
        if (auto key = landing_of(name.get<std::string>())) keys.insert(std::move(*key));
    }
}

}  // namespace

std::vector<std::string> files_left_behind(const nlohmann::json& record, const std::string& id,
                                           const std::vector<std::string>& new_names) {
    std::vector<std::string> left;
    if (!record.is_object()) return left;
    const auto old = record.find(id);
    if (old == record.end() || !old->is_array()) return left;

    std::set<std::string> kept;
    for (const auto& name : new_names) {
        if (auto key = landing_of(name)) kept.insert(std::move(*key));
    }
    for (const auto& [key, names] : record.items()) {
        if (key != id) add_landings(names, kept);
    }
    for (const auto& name : *old) {
        if (!name.is_string()) continue;
        const auto& text = name.get_ref<const std::string&>();
        auto key = landing_of(text);
        // Inserting into kept also names each file once, however often the record spells it.
        if (key && kept.insert(std::move(*key)).second) left.push_back(text);
    }
    return left;
}

}  // namespace vortelin
