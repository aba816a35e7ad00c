#include "game/play.hpp"

#include <algorithm>

#include "platform/os.hpp"
#include "support/files.hpp"
#include "support/folder_key.hpp"
#include "support/text.hpp"

namespace vortelin {

namespace {

PlayDecision disabled(std::string reason) {
    return {PlayRoute::Disabled, std::move(reason), {}};
}

}  // namespace

PlayDecision decide_play(std::string_view game_folder, GameCheck check, const std::vector<FoundGame>& found,
                         bool windows) {
    switch (check) {
        case GameCheck::NotChecked:
            return disabled("Check the game folder first");
        case GameCheck::ExeMissing:
            return disabled("No Among Us.exe in this folder");
        case GameCheck::UnsupportedVersion:
            return disabled("Unsupported Among Us version");
        case GameCheck::BepInExMissing:
            return disabled("Install BepInEx first");
        case GameCheck::ReadyToInstall:
        case GameCheck::RegionInstalled:
            break;
    }
    const auto folder = trim_white_space(game_folder);
    const bool steam_copy = std::any_of(found.begin(), found.end(), [&](const FoundGame& game) {
        return game.source == GameSource::Steam && same_folder_text(game.folder, folder, windows);
    });
    if (steam_copy) return {PlayRoute::Steam, {}, {}};
    // The game is a Windows program: here only Steam (through Proton) can run it.
    if (!windows) return disabled("Only the Steam copy can be started on Linux");
    return {PlayRoute::GameExe, {}, std::string(folder)};
}

bool start_play(const PlayDecision& decision) {
    switch (decision.route) {
        case PlayRoute::Steam:
            return platform::open_address(std::string(kSteamPlayAddress));
        case PlayRoute::GameExe: {
            const auto folder = path_from_utf8(decision.folder);
            return platform::start_in_folder(folder / "Among Us.exe", folder);
        }
        case PlayRoute::Disabled:
            break;
    }
    return false;
}

}  // namespace vortelin
