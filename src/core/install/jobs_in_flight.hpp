#pragma once

#include <filesystem>
#include <vector>

#include "store/store.hpp"

namespace vortelin {

// A note in the launcher's config folder for each folder a job is changing (or left a journal in):
// "jobs-in-flight/<key>.txt" holding the folder's path. The next start looks there as well as in
// the game folder, so an install cut off in a game copy's folder, or in a folder the player has
// since changed away from, is still finished or undone. Each folder has its own note, written and
// removed only by the holder of that folder's lock, so launchers never overwrite each other's.
// Like the settings, the notes are a help, not a need: failures are silent.
void note_job_in_flight(const ConfigFolder& config, const std::filesystem::path& folder);
void clear_job_in_flight(const ConfigFolder& config, const std::filesystem::path& folder);
std::vector<std::filesystem::path> folders_with_jobs_in_flight(const ConfigFolder& config);

}  // namespace vortelin
