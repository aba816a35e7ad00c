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

std::string epic_launch_address(std::string_view app_name) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string address = "com.epicgames.launcher://apps/";
    for (const unsigned char c : app_name) {
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                                c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            address += static_cast<char>(c);
        } else {
            address += '%';
            address += kHex[c >> 4];
            address += kHex[c & 15];
        }
    }
    return address + "?action=launch&silent=true";
}

const FoundGame* found_copy(std::string_view game_folder, const std::vector<FoundGame>& found,
                            GameSource source, bool windows) {
    const auto folder = trim_white_space(game_folder);
    const auto copy = std::find_if(found.begin(), found.end(), [&](const FoundGame& game) {
        return game.source == source && same_folder_text(game.folder, folder, windows);
    });
    return copy == found.end() ? nullptr : &*copy;
}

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
    if (found_copy(game_folder, found, GameSource::Steam, windows)) return {PlayRoute::Steam, {}, {}};
    // The game is a Windows program: here only Steam (through Proton) can run it.
    if (!windows) return disabled("Only the Steam copy can be started on Linux");
    // Epic's copy checks its owner through the Epic Games launcher, which its address starts first.
    if (const auto* epic = found_copy(game_folder, found, GameSource::Epic, windows);
        epic && !epic->epic_app_name.empty()) {
        return {PlayRoute::Epic, {}, {}, epic_launch_address(epic->epic_app_name)};
    }
    return {PlayRoute::GameExe, {}, std::string(trim_white_space(game_folder))};
}

std::string opener_refusal(const platform::OpenAnswer& answer) {
    if (!answer.error) return answer.said;
    return (answer.opener.empty() ? "" : answer.opener + ": ") + describe_os_error(answer.error);
}

Outcome<void> start_play(const PlayDecision& decision) {
    switch (decision.route) {
        case PlayRoute::Steam:
            if (const auto answer = platform::open_address(std::string(kSteamPlayAddress));
                !answer.accepted()) {
                return Failure("could not start Among Us through Steam: " + opener_refusal(answer));
            }
            return {};
        case PlayRoute::Epic:
            if (const auto answer = platform::open_address(decision.address); !answer.accepted()) {
                return Failure("could not start Among Us through the Epic Games Launcher: " +
                               opener_refusal(answer));
            }
            return {};
        case PlayRoute::GameExe: {
            const auto folder = path_from_utf8(decision.folder);
            if (const auto error = platform::start_in_folder(folder / "Among Us.exe", folder)) {
                return Failure("could not start Among Us: " + describe_os_error(error));
            }
            return {};
        }
        case PlayRoute::Disabled:
            break;
    }
    return Failure(decision.reason.empty() ? std::string("Play is not possible here") : decision.reason);
}

}  // namespace vortelin
