#include "game/game_folder.hpp"

#include <algorithm>
#include <array>
#include <new>

#include "support/files.hpp"
#include "support/text.hpp"

namespace vortelin {
namespace fs = std::filesystem;

namespace {

struct VersionRow {
    std::string_view text;
    std::uint16_t port;
};

constexpr std::array<VersionRow, 3> kVersions{{
    {"2021.3.5", 22025},
    {"2021.4.12", 22030},
    {"2021.4.14", 22030},
}};

// Only this much of the version file is searched.
constexpr std::size_t kVersionWindow = 64 * 1024;

const VersionRow& row_of(GameVersion version) {
    return kVersions.at(static_cast<std::size_t>(version));
}

bool is_digit(std::uint8_t byte) {
    return byte >= '0' && byte <= '9';
}

// The version file of a real game is megabytes long and only its start matters, so a huge or
// endless file never has to fit in memory. Any read error means "no version".
std::optional<Bytes> read_version_window(const fs::path& path) {
    auto bytes = read_file_start(path, kVersionWindow);
    if (!bytes) return std::nullopt;
    return std::move(*bytes);
}

// The version text found at p, or none when p starts no candidate.
std::optional<std::string_view> candidate_at(std::span<const std::uint8_t> window, std::size_t p) {
    if (window[p] != '2' || window[p + 1] != '0') return std::nullopt;
    std::size_t dots[2] = {0, 0};
    std::size_t dot_count = 0;
    std::size_t q = p;
    for (; q < window.size(); ++q) {
        const auto byte = window[q];
        if (is_digit(byte)) continue;
        if (byte == '.' && dot_count < 2) {
            dots[dot_count++] = q;
            continue;
        }
        break;
    }
    // A run that reaches the end of the window might continue beyond it: not a version.
    if (q == window.size()) return std::nullopt;
    if (dot_count != 2 || window[q] == 'f') return std::nullopt;
    // The first part holds at least "20"; the other two must not be empty.
    if (dots[1] == dots[0] + 1 || q == dots[1] + 1) return std::nullopt;
    return std::string_view(reinterpret_cast<const char*>(window.data() + p), q - p);
}

}  // namespace

std::string_view version_text(GameVersion version) {
    return row_of(version).text;
}

std::optional<GameVersion> version_from_text(std::string_view text) {
    for (std::size_t i = 0; i < kVersions.size(); ++i) {
        if (kVersions[i].text == text) return static_cast<GameVersion>(i);
    }
    return std::nullopt;
}

std::string region_name(GameVersion version) {
    return "Vortelin " + std::string(version_text(version));
}

std::uint16_t region_port(GameVersion version) {
    return row_of(version).port;
}

std::optional<GameVersion> detect_game_version(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 7) return std::nullopt;
    const auto window = bytes.first(std::min(bytes.size(), kVersionWindow));
    for (std::size_t p = 0; p + 6 < window.size(); ++p) {
        const auto text = candidate_at(window, p);
        if (!text) continue;
        // The first candidate decides, supported or not.
        return version_from_text(*text);
    }
    return std::nullopt;
}

fs::path region_config_path(std::string_view game_folder) {
    const auto folder = path_from_utf8(trim_white_space(game_folder)) / "BepInEx" / "config";
    if (auto reactor = folder / "daemon.unify.reactor.cfg"; file_exists(reactor)) return reactor;
    return folder / "daemon.unify.cfg";
}

FolderCheck check_game_folder(std::string_view game_folder, std::string_view server_address) {
    FolderCheck result;
    const auto trimmed = trim_white_space(game_folder);
    // An empty folder text would make every path relative to wherever the launcher was started.
    if (trimmed.empty()) {
        result.check = GameCheck::ExeMissing;
        return result;
    }
    const auto folder = path_from_utf8(trimmed);

    if (auto bytes = read_version_window(folder / "Among Us_Data" / "globalgamemanagers")) {
        result.version = detect_game_version(*bytes);
    }
    if (!file_exists(folder / "Among Us.exe")) {
        result.check = GameCheck::ExeMissing;
        return result;
    }
    if (!result.version) {
        result.check = GameCheck::UnsupportedVersion;
        return result;
    }
    Outcome<std::string> config = Failure("");
    try {
        config = read_text_file(region_config_path(game_folder), kRegionConfigLimit);
    } catch (const std::bad_alloc&) {
        // Too big to hold: as unreadable as a missing file.
    }
    if (!config) {
        result.check =
            folder_exists(folder / "BepInEx") ? GameCheck::ReadyToInstall : GameCheck::BepInExMissing;
        return result;
    }
    const auto version = *result.version;
    const bool installed =
        config->find("Name = " + region_name(version)) != std::string::npos &&
        config->find("IP = " + std::string(server_address)) != std::string::npos &&
        config->find("Port = " + std::to_string(region_port(version))) != std::string::npos;
    result.check = installed ? GameCheck::RegionInstalled : GameCheck::ReadyToInstall;
    return result;
}

}  // namespace vortelin
