#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vortelin {

// Index into the supported-version table.
enum class GameVersion : std::uint8_t { V2021_3_5 = 0, V2021_4_12 = 1, V2021_4_14 = 2 };

enum class GameCheck : std::uint8_t {
    NotChecked = 0,
    ExeMissing = 1,
    UnsupportedVersion = 2,
    BepInExMissing = 3,
    ReadyToInstall = 4,
    RegionInstalled = 5,
};

std::string_view version_text(GameVersion version);                   // "2021.4.12"
std::optional<GameVersion> version_from_text(std::string_view text);  // the row whose text it is
std::string region_name(GameVersion version);                         // "Vortelin 2021.4.12"
std::uint16_t region_port(GameVersion version);                       // 22025 or 22030

// The game version written into the first 64 KiB of Among Us_Data/globalgamemanagers.
std::optional<GameVersion> detect_game_version(std::span<const std::uint8_t> bytes);

// The region plugin's config file in BepInEx/config of the (untrimmed) game folder text.
std::filesystem::path region_config_path(std::string_view game_folder);
// A real region config is a few KiB; a file over this cap is read as unreadable.
inline constexpr std::size_t kRegionConfigLimit = 64 * 1024 * 1024;

struct FolderCheck {
    std::optional<GameVersion> version;
    GameCheck check = GameCheck::NotChecked;
};

// Classifies the (untrimmed) game folder text; reads files only.
FolderCheck check_game_folder(std::string_view game_folder, std::string_view server_address);

}  // namespace vortelin
