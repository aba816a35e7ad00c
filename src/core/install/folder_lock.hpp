#pragma once

#include <filesystem>
#include <string_view>

#include "platform/file_lock.hpp"
#include "support/outcome.hpp"

namespace vortelin {

// Why a job did not start: a launcher in another process holds the folder.
inline constexpr std::string_view kFolderBusy = "Another Vortelin Launcher is changing this folder";
// The same, when the holder is another job of this launcher.
inline constexpr std::string_view kFolderBusyHere = "Another job is changing this folder";

// The file in a game folder whose lock makes one launcher at a time change the folder. It exists
// only while a job holds it (or after a launcher that held it was killed).
inline constexpr std::string_view kFolderLockName = ".vortelin-lock";

// One writer per folder across processes: held for the whole of a job that changes the folder
// (an install from its first download to its record, a removal, a plugin sync with its region
// write), so the record and the versions file are read and written by one job at a time, and a
// staging folder found in a locked folder belongs to a job that has ended.
class FolderLock {
  public:
    // Takes the lock without waiting: kFolderBusy or kFolderBusyHere when it is held, the lock
    // file's path and the system's text when it cannot be made.
    static Outcome<FolderLock> take(const std::filesystem::path& folder);

    FolderLock(FolderLock&&) noexcept;
    FolderLock& operator=(FolderLock&&) noexcept;
    ~FolderLock();

    const std::filesystem::path& folder() const { return folder_; }
    void release();

  private:
    FolderLock(std::filesystem::path folder, platform::FileLock lock);
    std::filesystem::path folder_;
    platform::FileLock lock_;
};

}  // namespace vortelin
