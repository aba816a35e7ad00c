#include "mods/loader_switch.hpp"

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>

#include "platform/os.hpp"
#include "support/files.hpp"
#include "support/json_text.hpp"

namespace vortelin {
namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

// A Doorstop config is a few hundred bytes; a bigger file is not one.
constexpr std::size_t kConfigLimit = 1024 * 1024;
constexpr std::size_t kNoteLimit = 64 * 1024;

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
    return text;
}

bool same_letters(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// Doorstop 4 keeps its switch under [General], Doorstop 3 under [UnityDoorstop].
bool is_switch_section(std::string_view name) {
    return same_letters(name, "General") || same_letters(name, "UnityDoorstop");
}

fs::path in_folder(const fs::path& folder, std::string_view name) {
    return folder / path_from_utf8(name);
}

fs::path aside_of(const fs::path& folder, std::string_view dll) {
    return in_folder(folder, std::string(dll) + std::string(kAsideSuffix));
}

bool present(const fs::path& path) {
    return platform::path_kind(platform::without_length_limit(path)) == platform::PathKind::File;
}

struct ReadConfig {
    std::string text;
    ConfigSwitch found;
};

std::optional<ReadConfig> read_config(const fs::path& folder) {
    auto bytes = read_file(in_folder(folder, kDoorstopConfig), kConfigLimit);
    if (!bytes) return std::nullopt;
    std::string text(bytes->begin(), bytes->end());
    const auto found = find_config_switch(text);
    if (!found) return std::nullopt;
    return ReadConfig{std::move(text), *found};
}

std::optional<std::string> present_dll(const fs::path& folder) {
    for (const auto dll : kEntryDlls) {
        if (present(in_folder(folder, dll))) return std::string(dll);
    }
    return std::nullopt;
}

std::string kind_text(LoaderSwitchKind kind) {
    return kind == LoaderSwitchKind::Config ? "config" : "rename";
}

std::optional<LoaderSwitch> read_note(const fs::path& folder) {
    const auto path = mods_off_note_path(folder);
    if (!file_exists(path)) return std::nullopt;
    LoaderSwitch note{LoaderSwitchKind::EntryDll, std::string(kEntryDlls[0])};
    const auto text = read_text_file(path, kNoteLimit);
    const auto value = text ? parse_json(*text) : Outcome<json>(Failure(""));
    // A note that does not read still says the mods are off; how is then found on the disk.
    if (!value || !value->is_object()) return note;
    const auto how = string_at(*value, "how");
    const auto file = string_at(*value, "file");
    if (how == kind_text(LoaderSwitchKind::Config)) return LoaderSwitch{LoaderSwitchKind::Config, file};
    for (const auto dll : kEntryDlls) {
        if (file == dll) note.file = file;
    }
    return note;
}

Outcome<void> write_note(const fs::path& folder, const LoaderSwitch& how) {
    const auto path = mods_off_note_path(folder);
    if (auto made = create_folders(path.parent_path()); !made) return Failure(naming(path, made.error()));
    const json note{{"file", how.file}, {"how", kind_text(how.kind)}};
    if (auto written = replace_file(path, to_pretty_json(note)); !written) {
        return Failure(naming(path, written.error()));
    }
    return {};
}

Outcome<void> set_config_switch(const fs::path& folder, const ReadConfig& config, bool enabled) {
    if (config.found.enabled == enabled) return {};
    const auto path = in_folder(folder, kDoorstopConfig);
    if (auto written = replace_file(path, with_config_switch(config.text, config.found, enabled)); !written) {
        return Failure(naming(path, written.error()));
    }
    return {};
}

// Renames over what is there: an aside DLL left from before is the older loader.
Outcome<void> rename_over(const fs::path& from, const fs::path& to) {
    std::error_code error;
    platform::replace_path(platform::without_length_limit(from), platform::without_length_limit(to), error);
    if (error) return Failure(naming(from, describe_os_error(error)));
    return {};
}

Outcome<void> with_context(Outcome<void> done, std::string_view context) {
    if (!done) return Failure(std::string(context) + done.error());
    return {};
}

constexpr std::string_view kOffFailed = "could not switch the mods off: ";
constexpr std::string_view kOnFailed = "could not switch the mods on: ";

// The loader does not run afterwards, by the note's way where it still applies; the note follows
// when the way has to change (it is written first).
Outcome<void> make_loader_stop(const fs::path& folder, const LoaderSwitch& note) {
    const auto config = read_config(folder);
    if (note.kind == LoaderSwitchKind::Config && config) return set_config_switch(folder, *config, false);
    const auto dll = present_dll(folder);
    if (!dll) return {};
    const LoaderSwitch renamed{LoaderSwitchKind::EntryDll, *dll};
    if (note != renamed) {
        if (auto written = write_note(folder, renamed); !written) return written;
    }
    return rename_over(in_folder(folder, *dll), aside_of(folder, *dll));
}

}  // namespace

std::optional<ConfigSwitch> find_config_switch(std::string_view config) {
    bool in_section = false;
    std::size_t start = 0;
    while (start < config.size()) {
        auto end = config.find('\n', start);
        if (end == std::string_view::npos) end = config.size();
        const auto line = config.substr(start, end - start);
        const auto text = trimmed(line);
        if (!text.empty() && text.front() == '[') {
            const auto close = text.find(']');
            in_section =
                close != std::string_view::npos && is_switch_section(trimmed(text.substr(1, close - 1)));
        } else if (in_section && !text.empty() && text.front() != '#' && text.front() != ';') {
            const auto equals = text.find('=');
            if (equals != std::string_view::npos &&
                same_letters(trimmed(text.substr(0, equals)), "enabled")) {
                const auto value = trimmed(text.substr(equals + 1));
                const auto value_start = static_cast<std::size_t>(value.data() - config.data());
                return ConfigSwitch{value_start, value_start + value.size(), same_letters(value, "true")};
            }
        }
        start = end + 1;
    }
    return std::nullopt;
}

std::string with_config_switch(std::string_view config, const ConfigSwitch& found, bool enabled) {
    std::string text(config.substr(0, found.value_start));
    text += enabled ? "true" : "false";
    text += config.substr(found.value_end);
    return text;
}

fs::path mods_off_note_path(const fs::path& folder) {
    return folder / "BepInEx" / "vortelin-mods-off.json";
}

LoaderState read_loader_state(const fs::path& folder) {
    LoaderState state;
    state.off_note = read_note(folder);
    const auto config = read_config(folder);
    const auto dll = present_dll(folder);
    if (config) {
        state.usable = LoaderSwitch{LoaderSwitchKind::Config, std::string(kDoorstopConfig)};
    } else if (dll) {
        state.usable = LoaderSwitch{LoaderSwitchKind::EntryDll, *dll};
    }
    state.runs = dll && (!config || config->found.enabled);
    return state;
}

Outcome<void> switch_mods_off(const fs::path& folder) {
    const auto state = read_loader_state(folder);
    if (state.off_note) return keep_mods_off(folder);
    if (!state.usable) return Failure(std::string("no mod loader found to switch off"));
    if (auto written = write_note(folder, *state.usable); !written)
        return Failure(std::string(kOffFailed) + written.error());
    return with_context(make_loader_stop(folder, *state.usable), kOffFailed);
}

Outcome<void> switch_mods_on(const fs::path& folder) {
    const auto note = read_note(folder);
    if (!note) return {};
    if (note->kind == LoaderSwitchKind::Config) {
        if (const auto config = read_config(folder)) {
            if (auto set = set_config_switch(folder, *config, true); !set)
                return Failure(std::string(kOnFailed) + set.error());
        }
    }
    // Any DLL of the loader set aside comes back, unless a newer one stands in its place.
    for (const auto dll : kEntryDlls) {
        const auto aside = aside_of(folder, dll);
        const auto live = in_folder(folder, dll);
        if (!present(aside) || present(live)) continue;
        if (auto back = rename_over(aside, live); !back)
            return Failure(std::string(kOnFailed) + back.error());
    }
    const auto path = mods_off_note_path(folder);
    if (const auto error = platform::remove_path(path);
        error && error != std::errc::no_such_file_or_directory) {
        return Failure(std::string(kOnFailed) + naming(path, describe_os_error(error)));
    }
    platform::flush_folder(path.parent_path());
    return {};
}

Outcome<void> keep_mods_off(const fs::path& folder) {
    const auto state = read_loader_state(folder);
    if (!state.needs_settling()) return {};
    return with_context(make_loader_stop(folder, *state.off_note), kOffFailed);
}

}  // namespace vortelin
