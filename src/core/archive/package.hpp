#pragma once

#include <cstdint>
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

// What an unpacked file holds, taken from its bytes as they were written.
struct WrittenDigest {
    std::string sha256;  // 64 lowercase hex digits
    std::uint64_t size = 0;
};

// An entry unpacked ahead of its package's check (see early_unpack.hpp): what its local header
// said, and the file it was written to.
struct EarlyFile {
    std::string name;  // as the local header spells it
    std::uint16_t method = 0;
    std::uint32_t crc = 0;
    std::uint64_t compressed_size = 0;
    std::filesystem::path file;
    WrittenDigest digest;  // its size is the entry's
};

// What unpacking a package produced, below the folder it was unpacked into.
struct UnpackedPackage {
    // The file entries as the archive names them, in archive order: what the record keeps.
    std::vector<std::string> names;
    // For each of names, what the file it landed on holds (a later entry of the same file wins).
    std::vector<WrittenDigest> digests;
    // Each file once, as a relative path with "/" between components (the form the move step takes),
    // in the order of first appearance.
    std::vector<std::string> files;
    // The folders the package asks for (directory entries), relative, in order of appearance.
    std::vector<std::string> folders;
    // Entries left out because their names would leave the folder or name something else than a file
    // of it on some system (a device, a stream, a drive): neither written nor listed.
    std::size_t skipped = 0;
    // The first few of them as the archive spells them, for the player to read.
    std::vector<std::string> skipped_names;
};

// Unpacks every safe entry of the ZIP file into folder (normally a staging folder), several entries
// at a time, one archive handle per thread. Entry names come from the central directory; entries
// that would leave the folder are skipped and counted. Each file is hashed as it is written, so
// nothing is read back; its write-back to the disk starts as soon as it is closed. Reports "unpacking n of m
// files" through control and stops soon after a cancel ("Cancelled"). Before writing anything it checks that
// the volume has room for what the entries declare ("not enough space on ..."), and no entry is written past
// its declared size. Failure texts: "invalid package: " + the ZIP reader's description, "invalid package:
// <entry> is larger than it says", "invalid package: <label> holds no file to install" (no entry is a safe
// file), or the entry's name + ": " + the system's description. label names the package in the progress
// ("unpacking n of m files" of label). An entry that early holds a file for, written from the same
// bytes (same name, method, sizes and CRC as the central directory says), is moved into place
// instead of unpacked again; early must come from this very archive, after its digest check.
Outcome<UnpackedPackage> unpack_package(const std::filesystem::path& archive,
                                        const std::filesystem::path& folder, const std::string& label,
                                        JobControl* control, unsigned threads = 0,
                                        std::span<const EarlyFile> early = {});

}  // namespace vortelin
