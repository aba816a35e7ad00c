#include "app/game_check_look.hpp"

#include <array>

namespace vortelin {
namespace {

struct Row {
    StateLook region;
    // The Mods tab's line; none where it shows the detected version instead.
    std::optional<StateLook> mods;
    std::optional<std::string_view> status_after_check;
};

// Indexed by GameCheck.
constexpr std::array<Row, 6> kLooks{{
    {{"Not checked yet", palette::kMuted}, StateLook{"Not checked yet", palette::kMuted}, std::nullopt},
    {{"Among Us.exe not found", palette::kRed},
     StateLook{"Among Us.exe not found here", palette::kRed},
     "Among Us.exe not found in this folder"},
    {{"Unsupported Among Us version", palette::kRed},
     StateLook{"Unsupported Among Us version", palette::kRed},
     "This Among Us version is not supported"},
    {{"BepInEx not found", palette::kRed}, std::nullopt, "BepInEx not found - install the mod loader first"},
    {{"Ready to install", palette::kBlue}, std::nullopt, std::nullopt},
    {{"Region installed", palette::kGreen}, std::nullopt, std::nullopt},
}};

const Row& row_of(GameCheck check) {
    return kLooks.at(static_cast<std::size_t>(check));
}

}  // namespace

StateLook state_look(GameCheck check) {
    return row_of(check).region;
}

StateLook mods_state_look(GameCheck check, std::optional<GameVersion> version) {
    if (const auto& fixed = row_of(check).mods) return *fixed;
    if (version) return {version_text(*version), palette::kGreen};
    return row_of(GameCheck::NotChecked).region;
}

std::optional<std::string_view> check_status_message(GameCheck check) {
    return row_of(check).status_after_check;
}

}  // namespace vortelin
