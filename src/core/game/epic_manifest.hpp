#pragma once

// The Epic Games launcher keeps one manifest per installed game in
// %ProgramData%\Epic\EpicGamesLauncher\Data\Manifests\<id>.item: a JSON object with, among much
// else, "DisplayName", "AppName" (an opaque catalog id), "LaunchExecutable", "InstallLocation"
// and "bIsIncompleteInstall". Among Us's manifest names "Among Us" and "Among Us.exe" there.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vortelin {

// The InstallLocation of a manifest of a complete install, UTF-8 as written. Any game's: names
// in manifests are not relied on, a candidate must hold Among Us.exe in its folder anyway, and
// that one test is the same for every source. None for text that is not such a manifest.
std::optional<std::string> epic_install_location(std::string_view manifest_text);

// The *.item files of the Manifests folder under ProgramData, sorted by name; none when the
// folder is missing.
std::vector<std::filesystem::path> epic_manifest_files(const std::filesystem::path& program_data);

}  // namespace vortelin
