#pragma once

// What the Mods tab shows of a folder's installed mods. It is read from the folder's files only
// when something may have changed, never by the frame: a record of thousands of paths takes
// milliseconds to parse.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "game/game_folder.hpp"
#include "mods/mod_versions.hpp"
#include "server/catalog.hpp"

namespace vortelin {

// The game copy that "Install + game" made for a mod, in a subfolder of the game folder.
struct GameCopy {
    std::string folder;  // UTF-8: the game folder text joined with the subfolder
    std::string name;    // the subfolder's name, as the row shows it
    GameCheck check = GameCheck::NotChecked;
    friend bool operator==(const GameCopy&, const GameCopy&) = default;
};

struct InstalledMods {
    std::set<std::string> ids;               // the mods in the folder's record
    ModVersions versions;                    // the versions they were installed at, where known
    std::map<std::string, GameCopy> copies;  // mod id -> its game copy, for mods installed that way
    // mod id -> the version its kept package can roll it back to (see kept_packages.hpp)
    std::map<std::string, std::string> roll_back_to;
};

// Enough of a file's state to notice that another program changed it.
struct FileStamp {
    bool exists = false;
    std::uintmax_t size = 0;
    std::filesystem::file_time_type time{};
    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};
FileStamp stamp_of(const std::filesystem::path& file);

// The game package a mod comes with when it does not fit the folder: the first the catalog has
// for one of the mod's game versions.
std::optional<CatalogGame> game_package_for(const CatalogMod& mod, const std::vector<CatalogGame>& games);

// Where "Install + game" puts the copy for this mod: a subfolder named after the game version, the
// mod and its version. The name is sanitized, so it is one plain component.
std::filesystem::path game_copy_folder(const std::filesystem::path& folder, const CatalogGame& game,
                                       const CatalogMod& mod);

// Reads the folder's record and remembered versions, and finds the game copies of catalog mods
// that come with a game package: a copy counts when its own record lists the mod.
InstalledMods read_installed_mods(std::string_view folder, const std::vector<CatalogMod>& mods,
                                  const std::vector<CatalogGame>& games, std::string_view server_address);

}  // namespace vortelin
