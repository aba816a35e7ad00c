#include "game/steam_library.hpp"

#include <algorithm>

#include "platform/os.hpp"
#include "support/files.hpp"
#include "support/folder_key.hpp"
#include "support/key_values.hpp"
#include "support/small_file.hpp"

namespace vortelin {
namespace fs = std::filesystem;

namespace {

bool all_digits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The entries of the file's outer block: the named one when present, else the first block.
const std::vector<KeyValue>* outer_block(const std::vector<KeyValue>& top, std::string_view name) {
    if (const auto* named = find_entry(top, name); named && named->block) return &named->children;
    for (const auto& entry : top) {
        if (entry.block) return &entry.children;
    }
    return nullptr;
}

std::optional<std::string> read_steam_file(const fs::path& path) {
    // Steam's own files are a few kilobytes; anything far larger is not one of them.
    constexpr std::uintmax_t kLimit = 4 * 1024 * 1024;
    return read_small_file(path, kLimit);
}

}  // namespace

std::vector<std::string> library_folders_from_vdf(std::string_view text) {
    const auto top = parse_key_values(text);
    const auto* libraries = outer_block(top, "libraryfolders");
    if (!libraries) return {};
    std::vector<std::string> folders;
    for (const auto& entry : *libraries) {
        // Other keys (TimeNextStatsReport, ContentStatsID, ...) are bookkeeping.
        if (!all_digits(entry.key)) continue;
        const std::string* path = &entry.value;
        if (entry.block) path = find_value(entry.children, "path");
        if (path && !path->empty()) folders.push_back(*path);
    }
    return folders;
}

std::optional<std::string> install_dir_from_app_manifest(std::string_view text) {
    const auto top = parse_key_values(text);
    const auto* app = outer_block(top, "AppState");
    if (!app) return std::nullopt;
    const auto* dir = find_value(*app, "installdir");
    // The folder is read below steamapps/common: a name that is a path could point anywhere.
    if (!dir || dir->empty() || *dir == "." || *dir == ".." ||
        dir->find_first_of(std::string_view("/\\:\0", 4)) != std::string::npos) {
        return std::nullopt;
    }
    return *dir;
}

std::vector<fs::path> steam_libraries(const fs::path& steam_root) {
    std::vector<fs::path> libraries;
    const auto add = [&](fs::path folder) {
        // "D:/Steam/" and "D:/Steam" are one library; on Windows so is "d:\steam".
        folder = folder.lexically_normal();
        if (!folder.has_filename() && folder.has_relative_path()) folder = folder.parent_path();
        const auto key = folder_key(utf8_from_path(folder), platform::kWindows);
        for (const auto& known : libraries) {
            if (folder_key(utf8_from_path(known), platform::kWindows) == key) return;
        }
        libraries.push_back(std::move(folder));
    };
    auto text = read_steam_file(steam_root / "steamapps" / "libraryfolders.vdf");
    if (!text) text = read_steam_file(steam_root / "config" / "libraryfolders.vdf");
    for (const auto& folder : text ? library_folders_from_vdf(*text) : std::vector<std::string>{}) {
        auto path = path_from_utf8(folder);
        // A relative path would be read against wherever the launcher happens to run.
        if (path.is_absolute()) add(std::move(path));
    }
    // Steam's own spelling of its folder (listed first by current files) wins over the registry's
    // lower-case one or a link to it; older files do not list the install itself at all.
    add(steam_root);
    return libraries;
}

std::optional<fs::path> steam_game_folder(const fs::path& library) {
    const auto manifest =
        library / "steamapps" / path_from_utf8("appmanifest_" + std::string(kAmongUsSteamAppId) + ".acf");
    const auto text = read_steam_file(manifest);
    if (!text) return std::nullopt;
    const auto dir = install_dir_from_app_manifest(*text);
    if (!dir) return std::nullopt;
    return library / "steamapps" / "common" / path_from_utf8(*dir);
}

}  // namespace vortelin
