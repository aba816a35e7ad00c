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

// A plugin the manifest publishes for a game version; with the community's signed list, the entry
// it signed.
struct PublishedPlugin {
    std::string file;  // the manifest's name for it, below the server's base URL
    std::string sha256;
    std::optional<SignedTarget> signed_entry;
};

// The manifest's plugins for the game version, in manifest order. Every entry must have a file; with
// the signed list, every plugin of the version must be in it (else it fails, naming the first that
// is not). Nothing is downloaded but the manifest.
Outcome<std::vector<PublishedPlugin>> published_plugins(const std::string& base_url,
                                                        const std::string& game_version,
                                                        const StreamOptions& options,
                                                        const SignedTargets* signed_targets = nullptr);

// Downloads one plugin to file and checks it (its signed digest and size when it has them):
// "<file> failed the integrity check" otherwise.
Outcome<void> download_plugin(const std::string& base_url, const PublishedPlugin& plugin,
                              const std::filesystem::path& file, const StreamOptions& options);

// Where a plugin's file lands in the game folder ("BepInEx/plugins/<file>"); none for a name that
// would leave that folder.
std::optional<std::string> plugin_landing(std::string_view file);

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
