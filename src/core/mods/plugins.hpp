#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "install/folder_lock.hpp"
#include "install/staging.hpp"
#include "mods/signed_targets.hpp"
#include "server/http_client.hpp"
#include "store/store.hpp"
#include "support/outcome.hpp"
#include "tasks/job_control.hpp"

namespace vortelin {

struct StagedPlugin {
    std::string file;  // the manifest's name for it
    std::filesystem::path staged;
};

// The verified plugins of one game version, waiting in a staging folder inside the game folder
// they were fetched for, whose lock the download holds until the plugins and the region are
// written. Dropped without being written, the staging folder goes with it.
struct PluginDownload {
    std::filesystem::path folder;  // the trimmed game folder "Install region" was pressed for
    std::string version;
    StagingFolder staging;
    std::vector<StagedPlugin> plugins;  // in manifest order
    std::optional<FolderLock> lock;
    ConfigFolder config;             // where the note of the job in flight went
    std::vector<std::string> notes;  // what the recovery before the job did
};

// Takes the folder's lock, then downloads and verifies every plugin the manifest publishes for the
// game version into a staging folder inside folder; nothing else in the game folder changes. With
// the community's signed list, every one of those plugins must be in it (else the sync fails,
// naming the first that is not, before anything is downloaded) and is checked against its signed
// digest and size.
Outcome<PluginDownload> fetch_plugins(const std::string& base_url, const std::filesystem::path& folder,
                                      const std::string& game_version, JobControl& control,
                                      const TransferLimits& limits = {}, const ConfigFolder& config = {},
                                      const SignedTargets* signed_targets = nullptr);

// Moves the plugins into BepInEx/plugins of the folder they were fetched for; names that would
// leave that folder are skipped. On a failure nothing of them stays; a kill half way is undone by
// the next job or start. The failure text is the status to show.
Outcome<void> write_plugins(PluginDownload& download);

}  // namespace vortelin
