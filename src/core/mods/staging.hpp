#pragma once

#include <filesystem>
#include <functional>
#include <string_view>
#include <vector>

#include "support/outcome.hpp"

namespace vortelin {

// A folder inside the target folder where a job prepares everything (downloads, unpacked files)
// before anything in the target changes. Being inside the target, it is on the same volume, so
// putting its files in place is a rename. Dropped without commit() it is removed; one left behind
// by a crash is removed by the next job on the same folder.
class StagingFolder {
  public:
    // Removes what earlier, ended runs left in target, then makes a fresh staging folder there.
    static Outcome<StagingFolder> create(const std::filesystem::path& target);

    StagingFolder(StagingFolder&& other) noexcept;
    StagingFolder& operator=(StagingFolder&& other) noexcept;
    StagingFolder(const StagingFolder&) = delete;
    StagingFolder& operator=(const StagingFolder&) = delete;
    ~StagingFolder();

    const std::filesystem::path& path() const { return path_; }
    // The tree that the move step puts into the target, mirroring the target's layout.
    std::filesystem::path files() const { return path_ / "files"; }
    // Where the move step keeps the target's files it replaces, until the job is done.
    std::filesystem::path replaced() const { return path_ / "replaced"; }
    std::filesystem::path download(std::string_view name) const;

    // Removes the folder. In the background, a big tree is first renamed out of the way and then
    // deleted by a thread of its own, so a cancel does not wait for the disk.
    // then runs once the folder is gone (in the background too, when the removal is).
    enum class Removal { InBackground, Now };
    void discard(Removal removal = Removal::InBackground, std::function<void()> then = {});

    // How many background removals have not finished yet (tests wait for them).
    static int removals_in_flight();

  private:
    explicit StagingFolder(std::filesystem::path path) : path_(std::move(path)) {}
    std::filesystem::path path_;
};

// The name prefix of staging folders; the game folder check and the installed record ignore them.
inline constexpr std::string_view kStagingPrefix = ".vortelin-staging-";

// Staging folders in target whose process has ended.
std::vector<std::filesystem::path> leftover_staging_folders(const std::filesystem::path& target);

// Folders made on the way to a path, so a job that fails can take them away again.
class CreatedFolders {
  public:
    // Like create_directories, remembering which levels did not exist before.
    Outcome<void> create(const std::filesystem::path& path);
    // Removes the remembered folders, deepest first, as long as they are empty.
    void remove_if_empty() const;

  private:
    std::vector<std::filesystem::path> created_;
};

}  // namespace vortelin
