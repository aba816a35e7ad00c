#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "store/store.hpp"
#include "support/outcome.hpp"

namespace vortelin {

// A note in the launcher's config folder for each folder a job is changing (or left a journal in):
// "jobs-in-flight/<key>.txt" holding the folder's path. The next start looks there as well as in
// the game folder, so an install cut off in a game copy's folder, or in a folder the player has
// since changed away from, is still finished or undone. Each folder has its own note, written and
// removed only by the holder of that folder's lock, so launchers never overwrite each other's.
// Like the settings, the notes of folders are a help, not a need: failures are silent.
//
// A note also holds the identity of each journal a job of this launcher wrote in that folder: the
// game folder is written by packages, other programs and the player too, so only a journal whose
// identity a note holds is carried out (see recovery.hpp). That part is a need: it is written
// before the journal, and a job whose note cannot be written does not start its move step. Without
// a config folder there is no note, and nothing is noted.
void note_job_in_flight(const ConfigFolder& config, const std::filesystem::path& folder);
Outcome<void> note_journal(const ConfigFolder& config, const std::filesystem::path& folder,
                           const std::string& identity);
std::set<std::string> journals_noted(const ConfigFolder& config, const std::filesystem::path& folder);
void clear_job_in_flight(const ConfigFolder& config, const std::filesystem::path& folder);
std::vector<std::filesystem::path> folders_with_jobs_in_flight(const ConfigFolder& config);

}  // namespace vortelin
