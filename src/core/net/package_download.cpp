#include "net/package_download.hpp"

#include <fstream>
#include <vector>

#include "net/download.hpp"
#include "net/partial_download.hpp"
#include "platform/os.hpp"
#include "support/disk_space.hpp"
#include "support/files.hpp"
#include "support/sha256.hpp"

namespace vortelin {
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kReadChunk = 1024 * 1024;

// Whether a failed check may be answered by one more download from the first byte.
enum class Retry { Allowed, Used };

Failure cancelled() {
    return Failure(std::string(kCancelled));
}

// Takes up the bytes an earlier attempt left: their digest, read from the file once (about as fast
// as the disk reads), and the file's position after them. False when they cannot be read.
Outcome<bool> take_up(PartialDownload& partial, JobControl* control) {
    std::vector<std::uint8_t> buffer(kReadChunk);
    if (std::fseek(partial.file, 0, SEEK_SET) != 0) return false;
    for (;;) {
        if (control && control->cancelled()) return cancelled();
        const auto count = std::fread(buffer.data(), 1, buffer.size(), partial.file);
        if (count == 0) break;
        partial.digest.update({buffer.data(), count});
        partial.size += count;
    }
    const bool read = std::ferror(partial.file) == 0;
    // Also clears the end-of-file mark, so the next write appends.
    return std::fseek(partial.file, 0, SEEK_END) == 0 && read;
}

Outcome<FetchedPackage> fetch_beside(const PackageSource& package, const fs::path& file,
                                     const StreamOptions& options, Retry retry);

// Why the cache could not hold the package, in the player's words: said once, naming the folder.
std::string cache_failure_text(const fs::path& folder, const std::string& reason) {
    return "the download cache " + utf8_from_path(folder) + " could not be used (" + reason +
           "), so the download went into the game folder instead";
}

// cache_failure: set when the cache itself failed (its volume full, a write refused); the caller
// then downloads beside the install instead.
Outcome<FetchedPackage> fetch_cached(const PackageSource& package, CacheEntry entry,
                                     const StreamOptions& options, Retry retry,
                                     std::optional<std::string>& cache_failure) {
    JobControl* control = options.control;
    PartialDownload partial{entry.file()};
    partial.folder = entry.path().parent_path();
    if (const auto earlier = entry.recorded()) {
        // The earlier bytes are read once, which the player sees as a check of what is there.
        if (control) control->begin(JobStage::Verifying, package.label);
        auto taken = take_up(partial, control);
        if (!taken) return Failure(std::move(taken.error()));
        if (*taken) {
            partial.validator = earlier->validator;
            partial.total = earlier->total;
            partial.joined = partial.size > 0;
        } else {
            partial = PartialDownload{entry.file()};
        }
    }
    if (control) {
        control->begin(JobStage::Downloading, package.label, partial.total);
        control->set_done(partial.size);
    }
    partial.on_start = [&entry](const PartialDownload& started) {
        entry.record({started.validator, started.total});
    };
    // A file already whole (an install that failed after its download) needs only its check.
    if (partial.total == 0 || partial.size != partial.total) {
        auto answer = fetch_into(package.url, partial, options);
        // A server sending more than the package's size is the server's fault, not the cache's.
        if (!answer && answer.error().stage == HttpError::Stage::Stopped &&
            !answer.error().beyond_size_limit) {
            // The cache cannot take the bytes: what it holds of them only takes room.
            entry.remove();
            cache_failure = cache_failure_text(*package.cache, answer.error().description);
            return Failure(download_failure_text(answer.error(), package.label));
        }
        if (!answer) {
            std::fflush(entry.file());
            // Nothing worth keeping: the bytes left may be an earlier answer's, without their record.
            if (partial.size == 0) entry.remove();
            return Failure(download_failure_text(answer.error(), package.label));
        }
    }
    if (std::fflush(entry.file()) != 0) {
        const auto error = platform::last_io_error();
        entry.remove();
        cache_failure = cache_failure_text(*package.cache, write_failure_text(error, partial.folder));
        return Failure("could not save " + package.label + ": " + write_failure_text(error, partial.folder));
    }

    if (control) control->begin(JobStage::Verifying, package.label);
    if (!digest_matches(partial.digest.hex(), package.sha256)) {
        const bool joined = partial.joined;
        entry.remove();
        if (joined && retry == Retry::Allowed) {
            if (auto fresh = CacheEntry::open(*package.cache, package.url, package.sha256))
                return fetch_cached(package, std::move(*fresh), options, Retry::Used, cache_failure);
        }
        return Failure(package.label + " failed the integrity check");
    }
    auto path = entry.path();
    return FetchedPackage(std::move(path), std::move(entry));
}

Outcome<FetchedPackage> fetch_beside(const PackageSource& package, const fs::path& file,
                                     const StreamOptions& options, Retry retry) {
    // Beside the install: the folder it is in goes as a whole when the install fails.
    auto downloaded = download_to_file(package.url, package.label, file, options, FailedDownload::Left);
    if (!downloaded) return Failure(std::move(downloaded.error()));
    // The digest was computed while the bytes arrived: checking it is a comparison.
    if (options.control) options.control->begin(JobStage::Verifying, package.label);
    if (!digest_matches(downloaded->sha256, package.sha256)) {
        std::error_code ignored;
        fs::remove(file, ignored);
        if (downloaded->joined && retry == Retry::Allowed)
            return fetch_beside(package, file, options, Retry::Used);
        return Failure(package.label + " failed the integrity check");
    }
    return FetchedPackage(file, std::nullopt);
}

// A package on this disk, copied beside the install with its digest computed on the way.
Outcome<FetchedPackage> copy_local(const PackageSource& package, const fs::path& file,
                                   const StreamOptions& options) {
    std::ifstream in(*package.local_file, std::ios::binary);
    if (!in) return Failure(package.label + " is no longer there");
    Sha256 digest;
    std::vector<std::uint8_t> buffer(kReadChunk);
    std::uint64_t copied = 0;
    auto copy = write_file_streamed(file, [&]() -> Outcome<std::span<const std::uint8_t>> {
        if (options.control && options.control->cancelled()) return cancelled();
        in.read(reinterpret_cast<char*>(buffer.data()), static_cast<std::streamsize>(buffer.size()));
        const auto count = static_cast<std::size_t>(in.gcount());
        if (count == 0 && in.bad()) return Failure(package.label + " could not be read");
        copied += count;
        if (package.size && copied > *package.size)
            return Failure(package.label + " failed the integrity check");
        digest.update({buffer.data(), count});
        return std::span<const std::uint8_t>(buffer.data(), count);
    });
    FetchedPackage fetched(file, std::nullopt);
    if (!copy) return Failure(std::move(copy.error()));
    if (options.control) options.control->begin(JobStage::Verifying, package.label);
    if (!digest_matches(digest.hex(), package.sha256))
        return Failure(package.label + " failed the integrity check");
    return fetched;
}

}  // namespace

FetchedPackage::FetchedPackage(fs::path path, std::optional<CacheEntry> entry)
    : path_(std::move(path)), entry_(std::move(entry)) {}

FetchedPackage::FetchedPackage(FetchedPackage&& other) noexcept
    : path_(std::move(other.path_)),
      entry_(std::move(other.entry_)),
      cache_failure_(std::move(other.cache_failure_)) {
    other.path_.clear();
    other.entry_.reset();
}

FetchedPackage::~FetchedPackage() {
    if (entry_) return;  // kept, closed, for the next attempt
    if (!path_.empty()) {
        std::error_code ignored;
        fs::remove(path_, ignored);
    }
}

void FetchedPackage::done() {
    if (entry_) {
        entry_->remove();
        entry_.reset();
    } else if (!path_.empty()) {
        std::error_code ignored;
        fs::remove(path_, ignored);
    }
    path_.clear();
}

void FetchedPackage::leave() {
    if (!entry_) path_.clear();
}

Outcome<FetchedPackage> fetch_package(const PackageSource& package, const fs::path& fallback,
                                      const StreamOptions& given) {
    // A package of a known size never takes more of the disk than that.
    StreamOptions options = given;
    if (package.size) options.size_limit = *package.size;
    if (package.local_file) return copy_local(package, fallback, options);
    std::optional<std::string> cache_failure;
    if (package.cache && !package.sha256.empty()) {
        std::string unusable;
        if (auto entry = CacheEntry::open(*package.cache, package.url, package.sha256, &unusable)) {
            // After this entry is held, so the trim leaves it alone.
            trim_download_cache(*package.cache);
            auto fetched = fetch_cached(package, std::move(*entry), options, Retry::Allowed, cache_failure);
            // A download left behind counts towards the bound too.
            if (!fetched) trim_download_cache(*package.cache);
            if (fetched || !cache_failure) return fetched;
        } else if (!unusable.empty()) {
            cache_failure = cache_failure_text(*package.cache, unusable);
        }
    }
    // Beside the install, in its staging folder: the cache's failure does not stop the install.
    auto fetched = fetch_beside(package, fallback, options, Retry::Allowed);
    if (fetched && cache_failure) fetched->set_cache_failure(std::move(*cache_failure));
    return fetched;
}

}  // namespace vortelin
