#include "mods/set_plan.hpp"

#include <map>

#include "mods/installed_record.hpp"
#include "platform/utf8_path.hpp"

namespace vortelin {

namespace {

// "v1.2.0" however the version is written.
std::string shown_version(std::string_view version) {
    if (version.starts_with('v') || version.starts_with('V')) version.remove_prefix(1);
    return "v" + std::string(version);
}

std::string mod_name(const CatalogMod& mod) {
    return mod.name.empty() ? mod.id : mod.name;
}

bool made_for(const CatalogMod& mod, std::string_view game_version) {
    // A mod that names no game version is not tied to one.
    if (mod.game_versions.empty()) return true;
    for (const auto& version : mod.game_versions) {
        if (version == game_version) return true;
    }
    return false;
}

}  // namespace

FolderState read_folder_state(const std::filesystem::path& folder, std::string_view server_address) {
    FolderState state;
    state.installed = installed_mod_ids(folder);
    state.versions = read_mod_versions(folder);
    state.check = check_game_folder(utf8_from_path(folder), server_address);
    return state;
}

SetPlan plan_set(const ModSet& set, const std::vector<CatalogMod>& catalog, const FolderState& folder) {
    SetPlan plan;
    plan.set_name = set.name;

    const auto game = version_from_text(set.game_version);
    if (!game) {
        plan.cannot_have.push_back(set.name + " is played on Among Us " + set.game_version +
                                   ", which this launcher does not support");
    } else if (folder.check.version != game) {
        plan.cannot_have.push_back(set.name + " is played on Among Us " + set.game_version +
                                   "; this game folder holds " +
                                   (folder.check.version ? std::string(version_text(*folder.check.version))
                                                         : "no supported version"));
    } else if (set.region && folder.check.check != GameCheck::RegionInstalled) {
        if (folder.check.check == GameCheck::BepInExMissing) {
            plan.cannot_have.emplace_back("the game folder has no BepInEx, which the region needs");
        } else {
            plan.region = true;
        }
    }

    std::map<std::string, const CatalogMod*> by_id;
    for (const auto& mod : catalog) {
        if (!mod.id.empty()) by_id.emplace(mod.id, &mod);
    }
    std::set<std::string> named;
    for (const auto& wanted : set.mods) {
        named.insert(wanted.id);
        const auto found = by_id.find(wanted.id);
        if (found == by_id.end()) {
            plan.cannot_have.push_back(wanted.id + " is not in your catalog");
            continue;
        }
        const auto& mod = *found->second;
        if (mod.version != wanted.version) {
            plan.cannot_have.push_back("the server no longer serves " + shown_version(wanted.version) +
                                       " of " + mod_name(mod));
            continue;
        }
        // A set on a game version this launcher cannot play says so once, not once per mod.
        if (game && !made_for(mod, set.game_version)) {
            plan.cannot_have.push_back(mod_name(mod) + " is not made for Among Us " + set.game_version);
            continue;
        }
        if (!folder.installed.contains(mod.id)) {
            plan.to_install.push_back(mod);
            continue;
        }
        const auto remembered = folder.versions.find(mod.id);
        if (remembered == folder.versions.end() || remembered->second != wanted.version) {
            plan.to_update.push_back(
                {mod, remembered == folder.versions.end() ? std::string() : remembered->second});
        }
    }
    for (const auto& id : folder.installed) {
        if (named.contains(id)) continue;
        const auto found = by_id.find(id);
        plan.not_in_set.push_back({id, found == by_id.end() ? id : mod_name(*found->second)});
    }
    return plan;
}

std::string set_state_line(const SetPlan& plan) {
    if (!plan.cannot_have.empty()) {
        auto line = plan.set_name + ": cannot be had: " + plan.cannot_have.front();
        if (plan.cannot_have.size() > 1)
            line += " (+" + std::to_string(plan.cannot_have.size() - 1) + " more)";
        return line;
    }
    if (plan.ready()) return "Tonight: " + plan.set_name + " \u2014 ready";
    std::string parts;
    const auto add = [&parts](std::size_t count, std::string_view what) {
        if (count == 0) return;
        if (!parts.empty()) parts += ", ";
        parts += std::to_string(count) + " " + std::string(what);
    };
    if (plan.region) parts = "the region";
    add(plan.to_install.size(), "to install");
    add(plan.to_update.size(), "to update");
    add(plan.not_in_set.size(), "not in the set");
    return plan.set_name + ": " + std::to_string(plan.to_do()) + " to do (" + parts + ")";
}

std::string ready_for_text(std::string_view set_name) {
    return "Ready for " + std::string(set_name);
}

}  // namespace vortelin
