#pragma once

// Where Steam keeps Among Us: every Steam install has one or more library folders, listed in
// steamapps/libraryfolders.vdf; a library that holds the game has
// steamapps/appmanifest_945360.acf, whose installdir names the game's folder in steamapps/common.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vortelin {

inline constexpr std::string_view kAmongUsSteamAppId = "945360";

// The library folders a libraryfolders.vdf names, in file order. Current files hold a numbered
// block per library with a "path" key; files from before 2021 hold numbered keys whose values are
// the paths. Paths are returned as written (UTF-8), empty ones left out.
std::vector<std::string> library_folders_from_vdf(std::string_view text);

// The installdir of an app manifest (.acf), when it is one plain folder name.
std::optional<std::string> install_dir_from_app_manifest(std::string_view text);

// The libraries of a Steam install: those its libraryfolders.vdf names (steamapps/, else config/;
// absolute paths only), then the install itself unless listed already (older files leave it
// out), each once. Reads files only; a missing or unreadable file gives just the install itself.
std::vector<std::filesystem::path> steam_libraries(const std::filesystem::path& steam_root);

// <library>/steamapps/common/<installdir> when the library's app manifest for the game names one.
// The folder itself is not looked at.
std::optional<std::filesystem::path> steam_game_folder(const std::filesystem::path& library);

}  // namespace vortelin
