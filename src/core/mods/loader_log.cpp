/*
 * Finds, in the text of a BepInEx log, the plugin that logged errors and the mod whose recorded
 * DLL matches it. blame_in_loader_log first gathers the plugins from the record and those the log
 * shows being loaded, then walks the error lines against both. Names from either side go through
 * plugin_key before they are compared. The helpers pass views into the log's text, so that text
 * must outlive them; what is returned holds copies.
 */
#include "mods/loader_log.hpp"

#include <nlohmann/json.hpp>
#include <vector>

#include "support/files.hpp"
#include "support/text.hpp"

namespace vortelin {

namespace {

// A name as plugins spell it in the log, in their DLL's name and in the loader's "Loading [...]":
// "Town Of Us", "TownOfUs" and "town_of_us" are one plugin.
std::string plugin_key(std::string_view name) {
    // A name made only of separators, such as "-", gives an empty key. Lookups refuse that key, or
    // two unrelated names of this kind would match.
    std::string key;
    for (const char c : name) {
        if (c == ' ' || c == '.' || c == '-' || c == '_') continue;
        key.push_back(ascii_lower(c));
    }
    return key;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    // The carriage return goes too, so a line ending in CRLF still ends with its own last
    // character, which loaded_plugin's test for "]" needs.
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

// A name from the log or the record shown to the player: short, readable text only.
bool showable(std::string_view name) {
    // The limit counts bytes, not characters: 64 pass, 65 do not.
    if (name.empty() || name.size() > 64 || !is_valid_utf8(name)) return false;
    for (const char c : name) {
        if (static_cast<unsigned char>(c) < 0x20) return false;
    }
    return true;
}

// A plugin DLL of the record: its key, and the mod that placed it.
struct PlacedPlugin {
    std::string key;
    std::string mod;
};

std::vector<PlacedPlugin> placed_plugins(const nlohmann::json& record) {
    std::vector<PlacedPlugin> plugins;
    if (!record.is_object()) return plugins;
    constexpr std::string_view prefix = "bepinex/plugins/";
    for (const auto& [mod, files] : record.items()) {
        // The record is the folder's: an id that cannot be shown places nothing.
        if (!files.is_array() || !showable(mod)) continue;
        for (const auto& file : files) {
            if (!file.is_string()) continue;
            const auto lower = ascii_lowercase(file.get<std::string>());
            if (!lower.starts_with(prefix) || !lower.ends_with(".dll")) continue;
            const auto slash = lower.find_last_of('/');
            // The prefix ensures there is a slash, and the 4 is the length of ".dll". For
            // "bepinex/plugins/sub/townofus.dll" the last slash is at 19 and the size is 32, so 8
            // characters from 20 on remain: "townofus".
            const auto stem = std::string_view(lower).substr(slash + 1, lower.size() - slash - 1 - 4);
            if (!stem.empty()) plugins.push_back({plugin_key(stem), mod});
        }
    }
    return plugins;
}

// A log line "[Level  :Source] message" split up; nothing for a line without that head.
struct LogHead {
    std::string_view level;
    std::string_view source;
};

std::optional<LogHead> log_head(std::string_view line) {
    if (!line.starts_with('[')) return std::nullopt;
    const auto close = line.find(']');
    const auto colon = line.find(':');
    // A colon after the bracket belongs to the message, so "[x] a: b" is no head. In "[Error
    // :Town Of Us] text" the colon is at 8 and the bracket at 19, which gives "Error" and "Town Of
    // Us" once trimmed.
    if (close == std::string_view::npos || colon == std::string_view::npos || colon > close)
        return std::nullopt;
    return LogHead{trimmed(line.substr(1, colon - 1)), trimmed(line.substr(colon + 1, close - colon - 1))};
}

// "Town Of Us" of "Loading [Town Of Us 5.0.1]".
std::optional<std::string_view> loaded_plugin(std::string_view message) {
    constexpr std::string_view loading = "Loading [";
    const auto at = message.find(loading);
    if (at == std::string_view::npos || !message.ends_with(']')) return std::nullopt;
    auto inside = message.substr(at + loading.size(), message.size() - at - loading.size() - 1);
    // Cut at the last space, since the name may hold spaces itself; text without a space is kept
    // whole.
    if (const auto space = inside.rfind(' '); space != std::string_view::npos)
        inside = inside.substr(0, space);
    return trimmed(inside);
}

// "TownOfUs" of "  at TownOfUs.Patches.X.Postfix () [0x0001] in <...>:0".
std::optional<std::string_view> frame_namespace(std::string_view line) {
    line = trimmed(line);
    if (!line.starts_with("at ")) return std::nullopt;
    line.remove_prefix(3);
    const auto end = line.find_first_of(".:( ");
    // The first delimiter must be a dot: "at Postfix ()" stops at the space and names no
    // namespace, and "at (wrapper" stops at once.
    if (end == 0 || end == std::string_view::npos || line[end] != '.') return std::nullopt;
    return line.substr(0, end);
}

std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        // Without a newline end is npos, so this takes all the rest; a newline at the very end
        // adds no empty line.
        lines.push_back(text.substr(0, end));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

}  // namespace

std::filesystem::path loader_log_path(const std::filesystem::path& folder) {
    return folder / "BepInEx" / "LogOutput.log";
}

Outcome<std::string> read_loader_log_tail(const std::filesystem::path& folder) {
    const auto path = loader_log_path(folder);
    auto bytes = read_file_end(path, kLoaderLogTailBytes);
    if (!bytes) return Failure(naming(path, bytes.error()));
    std::string text(bytes->begin(), bytes->end());
    // A cut tail starts inside a line: that part is dropped.
    if (bytes->size() == kLoaderLogTailBytes) {
        const auto newline = text.find('\n');
        // A tail without any newline is the middle of one long line, and nothing of it is kept.
        text.erase(0, newline == std::string::npos ? text.size() : newline + 1);
    }
    return text;
}

std::optional<LoaderLogBlame> blame_in_loader_log(std::string_view log, const nlohmann::json& record) {
    const auto plugins = placed_plugins(record);
    const auto placed_by = [&](std::string_view name) -> std::optional<std::string> {
        const auto key = plugin_key(name);
        if (key.empty()) return std::nullopt;
        for (const auto& plugin : plugins) {
            if (plugin.key == key) return plugin.mod;
        }
        return std::nullopt;
    };
    const auto lines = lines_of(log);
    std::vector<std::string> loaded;
    for (const auto line : lines) {
        const auto head = log_head(line);
        // Only the loader's own lines count, so a plugin that writes "Loading [...]" under its own
        // source adds nothing. The whole log is gone through before errors are judged, so the
        // order of load and error lines does not matter.
        if (!head || head->source != "BepInEx") continue;
        if (const auto name = loaded_plugin(trimmed(line.substr(line.find(']') + 1))))
            loaded.push_back(plugin_key(*name));
    }
    const auto was_loaded = [&](std::string_view name) {
        const auto key = plugin_key(name);
        for (const auto& plugin : loaded) {
            if (plugin == key) return !key.empty();
        }
        return false;
    };

    std::optional<LoaderLogBlame> unplaced;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto head = log_head(lines[i]);
        if (!head || (head->level != "Error" && head->level != "Fatal")) continue;
        // The source is tried before the stack, as it names the plugin directly.
        if (showable(head->source)) {
            if (auto mod = placed_by(head->source))
                return LoaderLogBlame{std::string(head->source), std::move(mod)};
        }
        // The exception's stack: the lines up to the next log line.
        for (std::size_t j = i + 1; j < lines.size() && !log_head(lines[j]); ++j) {
            // Helps when the source matches no mod: a frame "at TownOfUs.Patches.X.Postfix ()"
            // still leads to the mod that placed TownOfUs.dll. Frames whose namespace matches no
            // placed DLL are passed over until one does.
            const auto space = frame_namespace(lines[j]);
            if (!space || !showable(*space)) continue;
            if (auto mod = placed_by(*space)) return LoaderLogBlame{std::string(*space), std::move(mod)};
        }
        // Held back rather than returned, because a later error may still lead to a mod. Only the
        // source can get here: a namespace without a mod is never blamed.
        if (!unplaced && showable(head->source) && was_loaded(head->source))
            unplaced = LoaderLogBlame{std::string(head->source), std::nullopt};
    }
    return unplaced;
}

bool loader_log_shows_errors(std::string_view log) {
    for (const auto line : lines_of(log)) {
        const auto head = log_head(line);
        if (head && (head->level == "Error" || head->level == "Fatal")) return true;
    }
    return false;
}

std::string game_errors_text(const LoaderLogBlame& blame, const std::optional<std::string>& mod_name) {
    // Each branch is a string inside one of the arguments, so the reference stays valid without a
    // copy.
    const auto& name = mod_name ? *mod_name : blame.mod ? *blame.mod : blame.source;
    return "Among Us ended with errors from " + name;
}

}  // namespace vortelin
