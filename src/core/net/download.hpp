#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "server/http_client.hpp"
#include "support/outcome.hpp"
#include "support/sha256.hpp"

namespace vortelin {

// A download written to disk, with the digest of exactly the bytes written.
struct DownloadedFile {
    std::filesystem::path path;
    std::uint64_t size = 0;
    std::string sha256;
    bool joined = false;  // made of more than one answer: it continued after a break
};

// Streams the answer body into file (created or truncated) through a fixed-size buffer, hashing the
// same bytes on the way; a connection lost midway is taken up again where it broke (fetch_into).
// When the disk refuses the bytes the failure's stage is Stopped and its description the system's
// text. A failed download leaves no file behind, unless asked to leave it: a file in a folder that
// goes as a whole (in the background) need not keep a cancel waiting while a big file is deleted.
enum class FailedDownload { Removed, Left };
HttpOutcome<DownloadedFile> stream_to_file(const std::string& url, const std::filesystem::path& file,
                                           const StreamOptions& options,
                                           FailedDownload failed = FailedDownload::Removed);

// The same, worded for the player. Failures name the label: "could not download " + label + ": " ... when the
// request failed, "could not read " + label + ": " ... when the body broke off, "could not save " +
// label + ": " ... when the disk refused it; a cancel gives "Cancelled". A failed download leaves no
// file behind (unless failed says Left).
// A download's failure as the player reads it, naming the label (the texts above).
std::string download_failure_text(const HttpError& error, const std::string& label);

Outcome<DownloadedFile> download_to_file(const std::string& url, const std::string& label,
                                         const std::filesystem::path& file, const StreamOptions& options,
                                         FailedDownload failed = FailedDownload::Removed);

// An empty expected digest passes; otherwise the digest (lowercase hex) must equal it byte for byte:
// an upper-case or padded expectation fails.
bool digest_matches(std::string_view actual, std::string_view expected);

// Every character other than A-Z, a-z, 0-9, "-" and "." becomes one "-".
std::string sanitize_name(std::string_view text);

}  // namespace vortelin
