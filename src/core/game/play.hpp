#pragma once

// The Play button: how the game in the chosen folder is started, or why it cannot be.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "game/game_finder.hpp"
#include "game/game_folder.hpp"
#include "platform/os.hpp"
#include "support/outcome.hpp"

namespace vortelin {

// Steam starts its own copy of the game with the player's Steam settings.
inline constexpr std::string_view kSteamPlayAddress = "steam://rungameid/945360";

enum class PlayRoute : std::uint8_t { Disabled, Steam, Epic, GameExe };

struct PlayDecision {
    PlayRoute route = PlayRoute::Disabled;
    std::string reason;   // why Play is disabled; empty otherwise
    std::string folder;   // GameExe: the folder whose Among Us.exe runs, with it as working folder
    std::string address;  // Epic: the launcher's address that starts the game
    friend bool operator==(const PlayDecision&, const PlayDecision&) = default;
};

// The Epic Games launcher's address that starts (and signs in, which a copy of its own needs) the
// game with that AppName: com.epicgames.launcher://apps/<AppName>?action=launch&silent=true, the
// name percent-escaped so that it stays one path segment.
std::string epic_launch_address(std::string_view app_name);

// The copy of that source among those found whose folder is game_folder (compared as text by
// folder_key); null when there is none.
const FoundGame* found_copy(std::string_view game_folder, const std::vector<FoundGame>& found,
                            GameSource source, bool windows);

// For the (untrimmed) chosen folder, its check state and the games found: through Steam when the
// folder is one of the Steam copies found; on Windows through the Epic Games launcher when it is an
// Epic copy whose manifest gave its AppName, else its Among Us.exe directly. Disabled below
// ReadyToInstall, and on other systems for non-Steam copies.
PlayDecision decide_play(std::string_view game_folder, GameCheck check, const std::vector<FoundGame>& found,
                         bool windows);

// Starts what the decision says and waits for the system's answer (a few seconds at most). Fails
// with what the system said: "could not start Among Us through Steam: " and the reason (through
// the Epic Games Launcher, or the game's own program, likewise); a disabled decision with its reason.
Outcome<void> start_play(const PlayDecision& decision);

// The reason in an opener's answer, as the player reads it.
std::string opener_refusal(const platform::OpenAnswer& answer);

}  // namespace vortelin
