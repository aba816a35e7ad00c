#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "support/outcome.hpp"

namespace vortelin {

struct PluginFile {
    std::string file;
    Bytes bytes;
};

// Downloads and verifies every plugin the manifest publishes for the game version; writes nothing.
Outcome<std::vector<PluginFile>> fetch_plugins(const std::string& base_url, const std::string& game_version);

// Writes the plugins into BepInEx/plugins of the trimmed game folder; names that would leave that
// folder are skipped. The failure text is the status to show.
Outcome<void> write_plugins(const std::filesystem::path& game_folder, const std::vector<PluginFile>& plugins);

}  // namespace vortelin
