/*
 * Gives a folder one holder at a time by locking a file inside it, and keeps a process-wide list
 * of the folders held here, used only to word the refusal. take() lists a folder after locking it
 * and release() unlists it before unlocking, so a listed folder is a locked one.
 */
#include "install/folder_lock.hpp"

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

#include "support/files.hpp"

namespace vortelin {
namespace fs = std::filesystem;

namespace {

// The folders this process holds, to tell the player which kind of busy it is.
std::mutex held_mutex;
std::vector<fs::path> held_folders;

// The file system does the comparing, so another spelling of the folder or a link to it matches
// too; a path it cannot look up counts as not held.
bool held_here(const fs::path& folder) {
    std::lock_guard lock(held_mutex);
    return std::any_of(held_folders.begin(), held_folders.end(), [&](const fs::path& held) {
        std::error_code error;
        return fs::equivalent(held, folder, error);
    });
}

// Comparing the path text is enough here: folder_ is the very path take() listed.
void forget_held(const fs::path& folder) {
    std::lock_guard lock(held_mutex);
    const auto found = std::find(held_folders.begin(), held_folders.end(), folder);
    if (found != held_folders.end()) held_folders.erase(found);
}

}  // namespace

Outcome<FolderLock> FolderLock::take(const fs::path& folder) {
    const auto file = folder / path_from_utf8(kFolderLockName);
    platform::FileLock lock;
    std::error_code error;
    switch (platform::FileLock::try_lock(file, lock, error)) {
        case platform::FileLock::Outcome::Locked:
            break;
        case platform::FileLock::Outcome::Busy:
            return Failure(std::string(held_here(folder) ? kFolderBusyHere : kFolderBusy));
        case platform::FileLock::Outcome::Failed:
            return Failure(naming(file, describe_os_error(error)));
    }
    {
        std::lock_guard guard(held_mutex);
        held_folders.push_back(folder);
    }
    return FolderLock(folder, std::move(lock));
}

FolderLock::FolderLock(fs::path folder, platform::FileLock lock)
    : folder_(std::move(folder)), lock_(std::move(lock)) {}

FolderLock::FolderLock(FolderLock&& other) noexcept
    : folder_(std::exchange(other.folder_, {})), lock_(std::move(other.lock_)) {}

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept {
    if (this != &other) {
        // Must come first, since release() needs the folder_ that the next line overwrites.
        release();
        folder_ = std::exchange(other.folder_, {});
        lock_ = std::move(other.lock_);
    }
    return *this;
}

FolderLock::~FolderLock() {
    release();
}

void FolderLock::release() {
    // A lock that is not held has no entry to forget, as when the destructor follows an explicit
    // release().
    if (!lock_.held()) return;
    forget_held(folder_);
    lock_.release();
}

}  // namespace vortelin
