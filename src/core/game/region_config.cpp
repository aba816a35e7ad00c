#include "game/region_config.hpp"

#include <new>

#include "support/files.hpp"
#include "support/text.hpp"

namespace vortelin {
namespace fs = std::filesystem;

namespace {

// Written when the plugin has not made its config yet; the empty IP of slot 1 takes the entry.
constexpr std::string_view kFreshConfig =
    "[Region 1]\n"
    "Name = custom region\n"
    "IP = \n"
    "Port = 22023\n"
    "\n"
    "[Other]\n"
    "x = 1\n";

// An entry of an earlier launcher, still ours to replace or neutralise.
constexpr std::string_view kLegacyName = "Vortelin Private";

constexpr std::string_view kNeutralName = "custom region";

std::string region_entry(int slot, std::string_view name, std::string_view ip, std::uint16_t port) {
    std::string entry;
    entry += "[Region " + std::to_string(slot) + "]\n";
    entry += "\n";
    entry += "# Setting type: String\n";
    entry += "# Default value: custom region\n";
    entry += "Name = " + std::string(name) + "\n";
    entry += "\n";
    entry += "# Setting type: String\n";
    entry += "# Default value: \n";
    entry += "IP = " + std::string(ip) + "\n";
    entry += "\n";
    entry += "# Setting type: UInt16\n";
    entry += "# Default value: 22023\n";
    entry += "Port = " + std::to_string(port) + "\n";
    entry += "\n";
    return entry;
}

constexpr std::string_view kBackupStart = "daemon.unify.backup-";
constexpr std::string_view kBackupEnd = ".cfg";

std::string backup_name(std::int64_t clock_seconds) {
    return std::string(kBackupStart) + std::to_string(clock_seconds < 0 ? 0 : clock_seconds) +
           std::string(kBackupEnd);
}

bool is_backup_name(std::string_view name) {
    if (!name.starts_with(kBackupStart) || !name.ends_with(kBackupEnd)) return false;
    const auto clock =
        name.substr(kBackupStart.size(), name.size() - kBackupStart.size() - kBackupEnd.size());
    return !clock.empty() && clock.find_first_not_of("0123456789") == std::string_view::npos;
}

Outcome<std::string> read_config(const fs::path& path) {
    try {
        return read_text_file(path, kRegionConfigLimit);
    } catch (const std::bad_alloc&) {
        return Failure("the file is too big to read");
    }
}

}  // namespace

std::optional<RegionSlot> parse_region_slot(std::string_view text, int slot) {
    const auto header = "[Region " + std::to_string(slot) + "]";
    const auto start = text.find(header);
    if (start == std::string_view::npos) return std::nullopt;
    const auto next_section = text.find("\n[", start);
    RegionSlot result;
    result.start = start;
    result.end = next_section == std::string_view::npos ? text.size() : next_section + 1;

    bool have_name = false;
    bool have_ip = false;
    auto rest = text.substr(start, result.end - start);
    while (!rest.empty()) {
        const auto line_feed = rest.find('\n');
        auto line = rest.substr(0, line_feed);
        if (line_feed == std::string_view::npos) {
            rest = {};
        } else {
            rest.remove_prefix(line_feed + 1);
            if (line.ends_with('\r')) line.remove_suffix(1);
        }
        if (!have_name && line.starts_with("Name = ")) {
            result.name = trim_white_space(line.substr(7));
            have_name = true;
        } else if (!have_ip && line.starts_with("IP = ")) {
            result.ip = trim_white_space(line.substr(5));
            have_ip = true;
        }
    }
    return result;
}

std::optional<int> find_region_slot(std::string_view text, bool install, std::string_view region_name) {
    for (int slot = 1; slot <= 9; ++slot) {
        const auto parsed = parse_region_slot(text, slot);
        if (!parsed) continue;
        const bool ours = parsed->name == region_name || parsed->name == kLegacyName;
        if (ours || (install && parsed->ip.empty())) return slot;
    }
    return std::nullopt;
}

Outcome<RegionEdit> plan_region_edit(std::string_view game_folder, const RegionChange& change) {
    if (!change.version) return Failure("Unsupported Among Us version");
    // An empty folder text would put the config under whatever folder the launcher runs in.
    if (trim_white_space(game_folder).empty()) return Failure("invalid configuration path");
    RegionEdit edit;
    edit.config = region_config_path(game_folder);
    if (edit.config.parent_path().empty()) return Failure("invalid configuration path");
    const auto name = region_name(*change.version);
    const auto port = region_port(*change.version);

    edit.fresh = !file_exists(edit.config);
    if (edit.fresh) {
        edit.before = kFreshConfig;
    } else {
        auto text = read_config(edit.config);
        if (!text) return Failure("config not readable: " + naming(edit.config, text.error()));
        edit.before = std::move(*text);
    }
    const auto slot_number = find_region_slot(edit.before, change.install, name);
    if (!slot_number) return Failure("no compatible region slot found");
    const auto slot = parse_region_slot(edit.before, *slot_number);
    if (!slot) return Failure("invalid configuration");
    edit.backup = edit.config.parent_path() / path_from_utf8(backup_name(change.clock_seconds));
    try {
        const auto entry = change.install ? region_entry(*slot_number, name, change.server_address, port)
                                          : region_entry(*slot_number, kNeutralName, "", port);
        edit.after.reserve(slot->start + entry.size() + (edit.before.size() - slot->end));
        edit.after.append(edit.before, 0, slot->start);
        edit.after += entry;
        edit.after.append(edit.before, slot->end);
    } catch (const std::bad_alloc&) {
        return Failure("write failed: the new configuration does not fit in memory");
    }
    return edit;
}

std::string region_done_text(bool install) {
    return install ? "Region installed" : "Region removed - backup created";
}

Outcome<std::string> apply_region(std::string_view game_folder, const RegionChange& change) {
    if (!change.version) return Failure("Unsupported Among Us version");
    if (trim_white_space(game_folder).empty()) return Failure("invalid configuration path");
    const auto config = region_config_path(game_folder);
    // A missing config is made first, so a folder whose slots do not fit still gets the plugin's own.
    if (!file_exists(config)) {
        const auto folder = config.parent_path();
        if (folder.empty()) return Failure("invalid configuration path");
        if (auto made = create_folders(folder); !made) {
            return Failure("could not create config folder: " + naming(folder, made.error()));
        }
        // Replaced rather than opened for writing: a link left at this name is not followed.
        if (auto written = replace_file(config, kFreshConfig); !written) {
            return Failure("could not create configuration: " + naming(config, written.error()));
        }
    }
    auto edit = plan_region_edit(game_folder, change);
    if (!edit) return Failure(std::move(edit.error()));
    // Every backup has a name of its own, so the clean-up of a write's own target never meets
    // what a killed earlier write of another backup left: those go by their pattern.
    remove_leftover_temporaries(config.parent_path(), is_backup_name);
    if (auto saved = replace_file(edit->backup, edit->before); !saved) {
        return Failure("could not create backup: " + naming(edit->backup, saved.error()));
    }
    // The game may read the config at any moment: it sees the old text or the new, never half.
    if (auto written = replace_file(config, edit->after); !written) {
        return Failure("write failed: " + naming(config, written.error()));
    }
    return region_done_text(change.install);
}

}  // namespace vortelin
