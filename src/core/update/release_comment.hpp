#pragma once

// What a release's signature says it is. The community signs, as minisign's trusted comment (which
// the global signature covers), the version, the published file's name and its size:
//   version:1.5.0 file:Vortelin-Launcher-1.5.0.exe size:9701888 timestamp:1767225600
// so that validly signed bytes cannot be published as another version or another file, and a
// download never needs to be longer than the signed size.

#include <cstdint>
#include <string>
#include <string_view>

#include "support/outcome.hpp"

namespace vortelin {

struct ReleaseClaim {
    std::string version;
    std::string file;  // the file's name, without folders
    std::uint64_t size = 0;
    friend bool operator==(const ReleaseClaim&, const ReleaseClaim&) = default;
};

// The trusted comment of a release signed at unix_time. The version and file name hold no white
// space (a version never does; the signing tool refuses such a file name).
std::string release_comment(const ReleaseClaim& claim, std::int64_t unix_time);

// Reads a trusted comment: fields "name:value" separated by spaces or tabs; "version", "file" and
// "size" must each be there once with a value (size in decimal bytes); other fields (the timestamp,
// minisign's own "hashed") are left alone. The failure says what is missing or wrong, e.g. "the
// download's signature does not name its version, file and size".
Outcome<ReleaseClaim> parse_release_comment(std::string_view comment);

}  // namespace vortelin
