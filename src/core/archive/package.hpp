#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/outcome.hpp"
#include "tasks/job_control.hpp"

namespace vortelin {

// The entry's name when it stays inside the target folder: no NUL, no root prefix, no ":" in any
// component (a drive would re-root the path, a stream would hide the file), never climbing above the
// top with "..". Both "/" and "\" count as separators on every platform.
std::optional<std::string> safe_entry_name(std::string_view name);

// What unpacking a package produced, below the folder it was unpacked into.
struct UnpackedPackage {
    // The file entries as the archive names them, in archive order: what the record keeps.
    std::vector<std::string> names;
    // Each file once, as a relative path with "/" between components (the form the move step takes),
    // in the order of first appearance.
    std::vector<std::string> files;
    // The folders the package asks for (directory entries), relative, in order of appearance.
    std::vector<std::string> folders;
    // Entries left out because their names would leave the folder or name something else than a file
    // of it on some system (a device, a stream, a drive): neither written nor listed.
    std::size_t skipped = 0;
};

// Unpacks every safe entry of the ZIP file into folder (normally a staging folder), several entries
// at a time, one archive handle per thread. Entry names come from the central directory; entries
// that would leave the folder are skipped and counted. Reports "unpacking n of m files" through control and
// stops soon after a cancel ("Cancelled"). Before writing anything it checks that the volume has
// room for what the entries declare ("not enough space on ..."), and no entry is written past its
// declared size. Failure texts: "invalid package: " + the ZIP reader's description, "invalid
// package: <entry> is larger than it says", "invalid package: <label> holds no file to install"
// (no entry is a safe file), or the entry's name + ": " + the system's description.
// label names the package in the progress ("unpacking n of m files" of label).
Outcome<UnpackedPackage> unpack_package(const std::filesystem::path& archive,
                                        const std::filesystem::path& folder, const std::string& label,
                                        JobControl* control, unsigned threads = 0);

}  // namespace vortelin
