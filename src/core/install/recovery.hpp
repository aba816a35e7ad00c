#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "install/folder_lock.hpp"
#include "store/store.hpp"
#include "support/outcome.hpp"
#include "tasks/job_control.hpp"

namespace vortelin {

// What a recovery did, in the player's words.
struct Recovered {
    // "An interrupted install of <mod> was undone" or "... was finished", one per journal.
    std::vector<std::string> notes;
    // The first journal that could not be carried out: "An interrupted install of <mod> could not be
    // undone: " (or "finished: ") + the file and the system's text. It stays for the next try.
    std::optional<std::string> failure;
    bool did_something() const { return !notes.empty() || failure; }
    // One status line: the failure, else the notes.
    std::string text() const;
};

// For the holder of the folder's lock: carries out the journals that ended jobs left in the
// folder's staging folders (undone until the record is written, finished once it is), then
// removes those staging folders. A staging folder whose journal could not be carried out stays,
// with the files it keeps aside.
Recovered recover_folder(const std::filesystem::path& folder);

// Whether the folder holds staging folders of ended jobs: one listing of the folder, cheap enough
// for the start to decide whether the game folder must wait for a recovery.
bool has_staging_folders(const std::filesystem::path& folder);

// The launcher's start: recovers each folder (the game folder and those noted in the config
// folder), each under its lock; a folder another launcher holds is left to it.
Recovered recover_folders(const ConfigFolder& config, std::vector<std::filesystem::path> folders);

// A short change made under the folder's lock (the region write): takes the lock and recovers what
// ended jobs left there first; fails when either does.
Outcome<FolderLock> lock_recovered(const std::filesystem::path& folder, JobControl* control);

// The start of every job that changes a folder: takes its lock, recovers what ended jobs left
// there (when that fails, so does the job, with its text), and notes the folder in the config
// folder, so that the next start looks there should this job be cut off.
Outcome<FolderLock> begin_folder_job(const std::filesystem::path& folder, const ConfigFolder& config,
                                     JobControl* control);
// The end, still under the lock: the note goes when no journal is left in the folder.
void end_folder_job(const std::filesystem::path& folder, const ConfigFolder& config);

}  // namespace vortelin
