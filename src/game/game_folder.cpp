// Placeholder until the game folder check lands.
#include "game/game_folder.hpp"

namespace vortelin {
std::string_view version_text(GameVersion version) {
    static constexpr std::string_view kTexts[] = {"2021.3.5", "2021.4.12", "2021.4.14"};
    return kTexts[static_cast<int>(version)];
}
std::string region_name(GameVersion version) { return "Vortelin " + std::string(version_text(version)); }
std::uint16_t region_port(GameVersion version) { return version == GameVersion::V2021_3_5 ? 22025 : 22030; }
std::optional<GameVersion> detect_game_version(std::span<const std::uint8_t>) { return std::nullopt; }
std::filesystem::path region_config_path(std::string_view) { return {}; }
FolderCheck check_game_folder(std::string_view, std::string_view) { return {std::nullopt, GameCheck::ExeMissing}; }
StateLook state_look(GameCheck) { return {"Not checked yet", palette::kMuted}; }
std::optional<std::string_view> check_status_message(GameCheck) { return std::nullopt; }
}  // namespace vortelin
