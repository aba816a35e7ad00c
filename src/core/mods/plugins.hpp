#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "mods/staging.hpp"
#include "server/http_client.hpp"
#include "support/outcome.hpp"
#include "tasks/job_control.hpp"

namespace vortelin {

struct StagedPlugin {
    std::string file;  // the manifest's name for it
    std::filesystem::path staged;
};

// The verified plugins of one game version, waiting in a staging folder inside the game folder
// they were fetched for. Dropped without being written, the staging folder goes with it.
struct PluginDownload {
    std::filesystem::path folder;  // the trimmed game folder "Install region" was pressed for
    std::string version;
    StagingFolder staging;
    std::vector<StagedPlugin> plugins;  // in manifest order
};

// Downloads and verifies every plugin the manifest publishes for the game version into a staging
// folder inside folder; nothing else in the game folder changes.
Outcome<PluginDownload> fetch_plugins(const std::string& base_url, const std::filesystem::path& folder,
                                      const std::string& game_version, JobControl& control,
                                      const TransferLimits& limits = {});

// Moves the plugins into BepInEx/plugins of the folder they were fetched for; names that would
// leave that folder are skipped. On a failure nothing of them stays. The failure text is the status
// to show.
Outcome<void> write_plugins(PluginDownload& download);

}  // namespace vortelin
