#pragma once

#include <filesystem>
#include <functional>
#include <string_view>
#include <vector>

#include "support/outcome.hpp"

namespace vortelin {

// A folder inside the target folder where a job prepares everything (downloads, unpacked files)
// before anything in the target changes. Being inside the target, it is on the same volume, so
// putting its files in place is a rename. Dropped, it is removed; one left behind by a crash is
// finished, undone or removed by the next job on the same folder (see recovery.hpp), never before
// the files its journal keeps aside are back.
class StagingFolder {
  public:
    // Makes a fresh staging folder in target.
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

    // Leaves the folder where it is: it holds what the next start must put back.
    void keep();

    // How many background removals have not finished yet (tests wait for them).
    static int removals_in_flight();
    // Whether a job of this process still works in the staging folder at path (made, and neither
    // discarded nor kept for the next start yet).
    static bool in_use_here(const std::filesystem::path& path);

  private:
    explicit StagingFolder(std::filesystem::path path) : path_(std::move(path)) {}
    std::filesystem::path path_;
};

// The name prefix of staging folders; the game folder check and the installed record ignore them.
inline constexpr std::string_view kStagingPrefix = ".vortelin-staging-";

// The staging folders in target, but for those this process is removing in the background. Only
// the holder of the folder's lock may act on them: every job that makes one holds it.
std::vector<std::filesystem::path> staging_folders_in(const std::filesystem::path& target);

// Removes a tree as far as it can, in one pass; what cannot go stays.
void remove_tree(const std::filesystem::path& root);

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
