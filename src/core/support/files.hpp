#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/utf8_path.hpp"
#include "support/outcome.hpp"

namespace vortelin {

// The operating system's message followed by " (os error N)".
std::string describe_os_error(std::error_code error);

// A failure's description with the file it is about in front: "<path>: <description>", so the
// player sees which file was refused.
std::string naming(const std::filesystem::path& path, std::string_view description);

// How reading something other than a regular file, or a file over the size cap, fails.
inline constexpr std::string_view kNotRegularFile = "not a regular file";
inline constexpr std::string_view kTooBigToRead = "the file is too big to read";

// Reads a regular file of at most max_bytes. Anything else (a FIFO, a device, a folder, also behind
// a link) fails at once instead of waiting or reading without end, and so does a longer file.
Outcome<Bytes> read_file(const std::filesystem::path& path, std::size_t max_bytes = SIZE_MAX);
// Fails with "stream did not contain valid UTF-8" when the bytes are not UTF-8.
Outcome<std::string> read_text_file(const std::filesystem::path& path, std::size_t max_bytes = SIZE_MAX);
// The first max_bytes bytes of a regular file, or all of a shorter one.
Outcome<Bytes> read_file_start(const std::filesystem::path& path, std::size_t max_bytes);
// The last max_bytes bytes of a regular file, or all of a shorter one: a log that grew without
// end is read no further than its tail.
Outcome<Bytes> read_file_end(const std::filesystem::path& path, std::size_t max_bytes);

// Creates or truncates the file, then writes each chunk that next hands out until it hands out an
// empty one. A failure of next ends the write with next's own text.
using ChunkSource = std::function<Outcome<std::span<const std::uint8_t>>()>;
Outcome<void> write_file_streamed(const std::filesystem::path& path, const ChunkSource& next);

// Creates or truncates the file, then writes all bytes.
Outcome<void> write_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);
Outcome<void> write_file(const std::filesystem::path& path, std::string_view text);

// Who may read a file the launcher writes. OwnerOnly matters where the system has other users
// (POSIX permissions); on Windows the user's profile folder already keeps it private.
enum class FileAccess { Default, OwnerOnly };

// A name beside path for a file that becomes path once complete: "<name>.part-<pid>-<n>".
std::filesystem::path temporary_sibling(const std::filesystem::path& path);

// Writes to a temporary file beside the target, flushes it to disk and renames it over the target,
// so readers never see a half-written file and a failure or a power cut leaves the old content in
// place. Temporary files of the same target that an ended process left behind are removed first.
Outcome<void> replace_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                           FileAccess access = FileAccess::Default);
Outcome<void> replace_file(const std::filesystem::path& path, std::string_view text,
                           FileAccess access = FileAccess::Default);

// Removes the temporary files that ended processes left in folder for every target name is_target
// accepts. replace_file does this for its own target; files written once each under a new name (a
// backup named after the clock) need it by pattern, or a crash's leftovers would never meet a
// later write of the same name.
void remove_leftover_temporaries(const std::filesystem::path& folder,
                                 const std::function<bool(std::string_view target)>& is_target);

Outcome<void> create_folders(const std::filesystem::path& path);

// Never throw; anything that cannot be inspected counts as "no".
bool file_exists(const std::filesystem::path& path);
bool folder_exists(const std::filesystem::path& path);

}  // namespace vortelin
