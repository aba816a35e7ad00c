#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "support/outcome.hpp"
#include "tasks/job_control.hpp"

namespace vortelin {

// A file to push onto the disk, and the name its failure starts with.
struct FileToFlush {
    std::filesystem::path path;
    std::string name;
};

// Pushes the data of written, closed files in folder onto the disk before they are renamed into
// place, so a record written after a power cut never lists a file whose data did not reach the
// disk. Where the system can, the whole volume is flushed at once: the disk's cache is flushed
// once instead of once per file (0.3-0.5 s against about 3 s for 6,000 files here). Elsewhere the
// files are flushed several at a time, as a flush mostly waits for the disk and the system
// gathers the waits of many into few. Reports "saving n of m files" through control and stops
// soon after a cancel ("Cancelled"). Fails with the first file's name (or the folder's) + ": " +
// the system's text.
Outcome<void> flush_files(const std::filesystem::path& folder, const std::vector<FileToFlush>& files,
                          const std::string& label, JobControl* control);

}  // namespace vortelin
