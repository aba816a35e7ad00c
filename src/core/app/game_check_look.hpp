#pragma once

#include <optional>
#include <string_view>

#include "app/palette.hpp"
#include "game/game_folder.hpp"

namespace vortelin {

// How the player sees one state of the game folder check.
struct StateLook {
    std::string_view text;
    Rgb colour;
};

// The state line of the Region tab's folder card.
StateLook state_look(GameCheck check);

// The state line of the Mods tab's folder card: the version once the check found a supported game.
StateLook mods_state_look(GameCheck check, std::optional<GameVersion> version);

// The status line message after "Check game", or none when the status is cleared.
std::optional<std::string_view> check_status_message(GameCheck check);

}  // namespace vortelin
