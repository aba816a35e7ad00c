#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/package.hpp"
#include "install/folder_lock.hpp"
#include "install/placement.hpp"
#include "install/staging.hpp"
#include "net/package_download.hpp"
#include "server/http_client.hpp"
#include "store/store.hpp"
#include "support/outcome.hpp"

namespace vortelin {

// What the commit writes once every file is in place (the bookkeeping of whoever installs), and
// what names the job in its journal.
struct Commit {
    std::string label;
    std::vector<FinalFile> final_files;
};

// An install that touches the target folder only at its end, holding the target's lock from begin
// to end. Packages are downloaded (hashed on the way), verified and unpacked into a staging folder
// inside the target; place() then moves the files in with renames, after a journal of the step is
// on the disk. Until commit(), dropping it leaves the target as it was before begin() (including
// taking away a target folder that begin() had to create); a process that ends half way leaves
// the journal, by which the next job or start finishes or undoes the step.
class StagedInstall {
  public:
    // Makes the target when it is missing, takes its lock, finishes or undoes what ended jobs left
    // there, notes the folder in the config folder and makes the staging folder.
    static Outcome<StagedInstall> begin(const std::filesystem::path& target, const ConfigFolder& config = {},
                                        JobControl* control = nullptr);

    StagedInstall(StagedInstall&& other) noexcept;
    StagedInstall& operator=(StagedInstall&&) = delete;
    ~StagedInstall();

    // Download, verify, unpack. Files of a later package replace those of an earlier one. A package
    // from the download cache stays there until commit(), so a failed install does not cost its
    // download again.
    Outcome<UnpackedPackage> add_package(const PackageSource& package, const StreamOptions& options);
    // Where a file the caller writes itself waits in the staging folder before add_file takes it.
    std::filesystem::path scratch(std::string_view name) const { return staging_.download(name); }
    // Takes a file written at scratch() into the install at this relative path, as one more
    // package: the move step places it like an unpacked file, after (and over) those added before.
    Outcome<void> add_file(std::string_view relative, const std::filesystem::path& written);
    // The verified package file add_package last unpacked; there until commit() or the end.
    const std::filesystem::path& last_package() const { return last_package_; }
    // Whether the unpacked packages hold this relative path as a regular file.
    bool holds_file(std::string_view relative) const;
    // Where the unpacked file of this relative path lies; none for a name outside the folder.
    std::optional<std::filesystem::path> staged_file(std::string_view relative) const;
    // Files of the packages the move step leaves where they are in the target (a repair keeps the
    // player's settings and what later mods placed): relative names, as a record spells them.
    void leave_out(std::vector<std::string> names) { left_out_ = std::move(names); }
    // Files of the target (relative names, as a record spells them) that the move step takes away:
    // an old version's files that its update does not bring. Folders and missing files are passed
    // over; until commit() the files can come back.
    void retire(std::vector<std::string> names) { retired_ = std::move(names); }
    // Pushes the unpacked files onto the disk, then the move step: from its start the job cannot
    // be cancelled, and the window waits for it to end before closing.
    Outcome<void> place(JobControl* control, Commit commit);
    // Writes the commit's final files; the staging folder goes. A final file that fails the commit
    // puts the target back as it was and fails.
    Outcome<void> commit(JobControl* control = nullptr);

    const std::filesystem::path& target() const { return target_; }
    // The first package that could not use the download cache: why (see FetchedPackage).
    const std::optional<std::string>& cache_failure() const { return cache_failure_; }
    // What the recovery at begin() did (see recovery.hpp), for the job's text.
    const std::vector<std::string>& recovery_notes() const { return recovery_notes_; }

  private:
    StagedInstall(std::filesystem::path target, ConfigFolder config, CreatedFolders created, FolderLock lock,
                  StagingFolder staging);
    void end();

    std::filesystem::path target_;
    ConfigFolder config_;
    CreatedFolders created_;
    // Declared before what it guards: it is let go last.
    FolderLock lock_;
    StagingFolder staging_;
    std::vector<UnpackedPackage> packages_;
    std::vector<FetchedPackage> cached_;
    // The last package's download beside the install, once unpacked.
    std::vector<FetchedPackage> unpacked_downloads_;
    std::vector<std::string> retired_;
    std::vector<std::string> left_out_;
    std::optional<Placement> placement_;
    std::optional<MustFinish> must_finish_;
    std::optional<std::string> cache_failure_;
    std::vector<std::string> recovery_notes_;
    unsigned downloads_ = 0;
    std::filesystem::path last_package_;
    bool ended_ = false;
};

}  // namespace vortelin
