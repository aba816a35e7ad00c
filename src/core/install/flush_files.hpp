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
// place, and the folders between them and folder (with folder and the one it is in), so a journal
// or record written after a power cut never lists a file whose data or name did not reach the disk. Only
// these files are flushed, several at a time (a flush mostly waits for the disk, and the system
// gathers the waits of many into few), never the whole volume, whose other writes are not the
// job's to wait for. Reports "saving n of m files" through control and stops soon after a cancel
// ("Cancelled"), also inside a large file. Fails with the first file's name + ": " + the system's
// text.
Outcome<void> flush_files(const std::filesystem::path& folder, const std::vector<FileToFlush>& files,
                          const std::string& label, JobControl* control);

}  // namespace vortelin
