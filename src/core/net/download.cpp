#include "net/download.hpp"

#include <cstdio>
#include <memory>

#include "net/partial_download.hpp"
#include "platform/os.hpp"
#include "support/disk_space.hpp"
#include "support/files.hpp"

namespace vortelin {
namespace fs = std::filesystem;

namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

HttpOutcome<DownloadedFile> stream_to_file(const std::string& url, const fs::path& file,
                                           const StreamOptions& options, FailedDownload failed) {
    const auto refused = [&file](std::error_code error) {
        return std::unexpected(
            HttpError{HttpError::Stage::Stopped, write_failure_text(error, file.parent_path())});
    };
    std::error_code error;
    std::unique_ptr<std::FILE, FileCloser> out(platform::open_file(file, "wb", error));
    if (!out) return refused(error);

    PartialDownload partial{out.get()};
    partial.folder = file.parent_path();
    partial.path = file;
    auto answer = fetch_into(url, partial, options);
    // Closing flushes: a full disk shows up here, not in fwrite.
    const bool closed = std::fclose(out.release()) == 0;
    const auto close_error = closed ? std::error_code{} : platform::last_io_error();
    if (!answer || !closed) {
        std::error_code ignored;
        if (failed == FailedDownload::Removed) fs::remove(file, ignored);
        if (!answer) return std::unexpected(std::move(answer.error()));
        return refused(close_error);
    }
    return DownloadedFile{file, partial.size, partial.digest.hex(), partial.joined};
}

std::string download_failure_text(const HttpError& error, const std::string& label) {
    // Stopped by the receiver, yet the server's doing: it sent more than the file can be.
    if (error.beyond_size_limit) return "could not download " + label + ": " + error.description;
    if (error.stage == HttpError::Stage::Stopped) return "could not save " + label + ": " + error.description;
    return failure_text(error, "could not download " + label + ": ", "could not read " + label + ": ");
}

Outcome<DownloadedFile> download_to_file(const std::string& url, const std::string& label,
                                         const fs::path& file, const StreamOptions& options,
                                         FailedDownload failed) {
    if (options.control) options.control->begin(JobStage::Downloading, label);
    auto downloaded = stream_to_file(url, file, options, failed);
    if (downloaded) return std::move(*downloaded);
    return Failure(download_failure_text(downloaded.error(), label));
}

bool digest_matches(std::string_view actual, std::string_view expected) {
    return expected.empty() || actual == expected;
}

std::string sanitize_name(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const bool allowed = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                             (byte >= '0' && byte <= '9') || byte == '-' || byte == '.';
        if (allowed) {
            result += static_cast<char>(byte);
            ++i;
            continue;
        }
        // One "-" for the whole character: skip the continuation bytes of a UTF-8 sequence.
        result += '-';
        ++i;
        while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
    }
    return result;
}

}  // namespace vortelin
