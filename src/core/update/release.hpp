#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "support/outcome.hpp"

namespace vortelin {

inline constexpr std::string_view kRunningVersion = "1.4.0";

struct LauncherRelease {
    std::string version;
    std::string file;
    std::string sha256;
    friend bool operator==(const LauncherRelease&, const LauncherRelease&) = default;
};

// The published release when it differs from the running version; none on any failure.
std::optional<LauncherRelease> check_launcher_release(const std::string& base_url);

// Downloads, verifies and saves the release as "Vortelin-Launcher-<version>.exe" in folder.
// Returns the saved file's full path as text.
Outcome<std::string> download_launcher_release(const std::string& base_url, const LauncherRelease& release,
                                               const std::filesystem::path& folder);

// The folder of the running executable, else ".".
std::filesystem::path update_target_folder();

}  // namespace vortelin
