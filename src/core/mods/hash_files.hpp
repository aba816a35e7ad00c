#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "mods/file_digests.hpp"
#include "support/outcome.hpp"
#include "tasks/job_control.hpp"

namespace vortelin {

struct FileToHash {
    std::filesystem::path path;
    // A file of another size differs anyway: it is not read.
    std::optional<std::uint64_t> expected_size;
};

struct HashedFile {
    enum class State { Hashed, Missing, OtherSize, Unreadable };
    State state = State::Missing;
    FileDigest digest;  // Hashed: its digest; OtherSize: its size
    std::string error;  // Unreadable: the system's text
};

// Hashes the files with several threads (two or more; files are handed out largest first, so the
// threads end together), reading each in large blocks: on a disk that keeps up, each core hashes at
// its own speed. Reports the bytes done of the bytes to read as stage Checking of subject, and stops
// soon after a cancel ("Cancelled"). Missing files and folders count as missing, not as failures.
Outcome<std::vector<HashedFile>> hash_files(const std::vector<FileToHash>& files, const std::string& subject,
                                            JobControl* control, unsigned threads = 0);

}  // namespace vortelin
