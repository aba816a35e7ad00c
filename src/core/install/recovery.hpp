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
    // "An interrupted install of <mod> was undone" or "... was finished", one per journal, and
    // kKeptText + the folder for each staging folder set aside.
    std::vector<std::string> notes;
    // The first journal that could not be carried out: "An interrupted install of <mod> could not be
    // undone: " (or "finished: ") + the file and the system's text. It stays for the next try.
    std::optional<std::string> failure;
    bool did_something() const { return !notes.empty() || failure; }
    // One status line: the failure, else the notes.
    std::string text() const;
};

// The line for a staging folder that is set aside: its journal cannot be read, is not one this
// launcher noted, or no longer matches the files (the folder was copied, say). The folder is
// renamed ".vortelin-kept-<n>", which no sweep ever removes, and kept whole. A journal of this
// launcher whose note went with its config folder (another account, a fresh profile) is set aside
// so too: what the cut-off job had moved stays as it is, and every original it kept aside is in the
// kept folder, named to the player, rather than put back by a journal nobody can vouch for.
inline constexpr std::string_view kKeptText =
    "An interrupted install could not be finished; its files are kept in ";
inline constexpr std::string_view kKeptPrefix = ".vortelin-kept-";

// The text of a job, then the lines of the recovery that came before it.
std::string with_notes(std::string text, const std::vector<std::string>& notes);

// For the holder of the folder's lock: carries out the journals that ended jobs of this launcher
// left in the folder's staging folders (those whose identity is noted in config: undone until the
// commit is written, finished once it is), then removes those staging folders. A staging folder
// without a journal holds nothing but a job's downloads and goes. Any other staging folder is set
// aside whole. One whose journal could not be carried out stays, with the files it keeps aside.
Recovered recover_folder(const std::filesystem::path& folder, const ConfigFolder& config);

// Whether the folder holds staging folders of ended jobs: one listing of the folder, cheap enough
// for the start to decide whether the game folder must wait for a recovery.
bool has_staging_folders(const std::filesystem::path& folder);

// Whether the folder holds a journal that no job of this process is working on: one a recovery
// could not carry out yet (or another launcher's move step, for its moment). One listing of the
// folder, for the game folder check.
bool holds_interrupted_job(const std::filesystem::path& folder);

// The launcher's start: recovers each folder (the game folder and those noted in the config
// folder), each under its lock; a folder another launcher holds is left to it.
Recovered recover_folders(const ConfigFolder& config, std::vector<std::filesystem::path> folders);

// A short change made under the folder's lock (the region write): takes the lock and recovers what
// ended jobs left there first; fails when either does. What the recovery did is added to notes.
Outcome<FolderLock> lock_recovered(const std::filesystem::path& folder, const ConfigFolder& config,
                                   JobControl* control, std::vector<std::string>* notes = nullptr);

// The start of every job that changes a folder: takes its lock, recovers what ended jobs left
// there (when that fails, so does the job, with its text), and notes the folder in the config
// folder, so that the next start looks there should this job be cut off.
Outcome<FolderLock> begin_folder_job(const std::filesystem::path& folder, const ConfigFolder& config,
                                     JobControl* control, std::vector<std::string>* notes = nullptr);
// The end, still under the lock: the note goes when no journal is left in the folder.
void end_folder_job(const std::filesystem::path& folder, const ConfigFolder& config);

}  // namespace vortelin
