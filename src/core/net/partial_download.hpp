#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "server/http_client.hpp"
#include "support/threaded_sha256.hpp"

namespace vortelin {

// A download being written into an open file, with what it takes to continue it after its
// connection broke: how many bytes the file holds, their digest, and what identifies the answer
// they came from.
struct PartialDownload {
    std::FILE* file = nullptr;  // written at its end; not owned
    std::uint64_t size = 0;     // bytes in the file
    ThreadedSha256 digest;      // of exactly those bytes, taken beside the download
    // The If-Range value for those bytes: their answer's ETag, else its Last-Modified; empty when
    // the server gave neither, and then the download cannot continue, only start over.
    std::string validator;
    std::uint64_t total = 0;  // the whole file's size once an answer said it; 0 until then
    // The file holds bytes of more than one answer (it continued after a break, or from an earlier
    // attempt's bytes): a digest that then does not match may come from a server that broke its
    // word, and is worth one more download from the start.
    bool joined = false;
    // Called when the file starts over with an answer from its first byte, before any of its bytes
    // are written: its validator and total are new.
    std::function<void(const PartialDownload&)> on_start;
    // The folder the file is in: a full volume is named in the failure text.
    std::filesystem::path folder;
    // The file's own path, for StreamOptions::on_file_written; empty: the file is not told about.
    std::filesystem::path path;
};

// Fetches url into partial. A file that holds bytes and a validator asks only for the rest
// ("Range: bytes=N-" with "If-Range"); a 206 for exactly that continues the file and its digest,
// any other success starts the file over. An answer for other bytes than asked for, or a 416,
// starts over at once. When the transfer breaks off in transport (a reset, a cut body, a failed
// connect) after the server began answering with this file in this call, or a connection stays
// silent for limits.silent_connection, it reconnects up to limits.reconnects times, waiting
// first_reconnect_wait and twice as long each next time, and says so through the control; the wait
// ends at once on a cancel. Reconnects count against the stall limit: once nothing has arrived for
// limits.stall since the last body byte, it fails with "the server stopped sending". An answer of
// 400 and above is never retried; when the reconnects are used up, the last failure is the result.
// A failure to write the file has stage Stopped and the system's text; so has an answer longer than
// options.size_limit (with beyond_size_limit), which is never retried.
HttpOutcome<void> fetch_into(const std::string& url, PartialDownload& partial, const StreamOptions& options);

}  // namespace vortelin
