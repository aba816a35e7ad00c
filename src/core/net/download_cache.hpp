#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vortelin {

// The launcher's folder of package downloads that have not been unpacked yet, so that a download
// that broke off, was cancelled or was interrupted by a restart continues where it stopped.
// An entry is a file "<key>.part" with the bytes so far and "<key>.json" with what they are (the
// answer's validator, the whole size, the expected digest). Nothing in it is trusted: a package
// is unpacked only once its whole file matched the catalog's digest.

// The entry's name: the SHA-256 of the URL with its credentials taken out and the expected digest.
// A secret in the URL (the token of "/download/<id>?token=...") never reaches a name or a file, and
// every player's token finds the same entry.
std::string download_cache_key(std::string_view url, std::string_view sha256);

// What the last attempt recorded for an entry's bytes.
struct CachedDownload {
    std::string validator;    // If-Range value: ETag, else Last-Modified
    std::uint64_t total = 0;  // the whole file's size; 0 when not known
};

// One entry, held by this process from open() until it is dropped: another launcher neither
// appends to it nor deletes it meanwhile (an operating-system lock, let go also when the process
// is killed). Dropped, it stays for a later attempt.
class CacheEntry {
  public:
    // The entry of this package in folder (made when missing); none when the folder cannot be used
    // or another process holds the entry: the download then goes without the cache. failure, when
    // given, gets why the folder could not be used (left empty when the entry is only busy).
    static std::optional<CacheEntry> open(const std::filesystem::path& folder, std::string_view url,
                                          std::string_view sha256, std::string* failure = nullptr);

    CacheEntry(CacheEntry&& other) noexcept;
    CacheEntry& operator=(CacheEntry&& other) noexcept;
    CacheEntry(const CacheEntry&) = delete;
    CacheEntry& operator=(const CacheEntry&) = delete;
    ~CacheEntry();

    std::FILE* file() const { return file_; }
    const std::filesystem::path& path() const { return path_; }
    // What an earlier attempt recorded, if it recorded anything this entry can trust.
    std::optional<CachedDownload> recorded() const;
    // Records what the bytes are; a later attempt continues them only with this. Best effort: when it
    // cannot be written, the later attempt starts over.
    void record(const CachedDownload& download) const;
    // Deletes the bytes and the record, and lets go of the entry.
    void remove();

  private:
    CacheEntry(std::FILE* file, std::filesystem::path path, std::string sha256);
    void close();

    std::FILE* file_ = nullptr;
    std::filesystem::path path_;
    std::string sha256_;
};

struct DownloadCacheLimits {
    std::chrono::hours max_age{24 * 7};
    std::uint64_t max_bytes = std::uint64_t{2} << 30;
};

// Removes entries last written longer ago than max_age, then the oldest ones until all left
// together hold at most max_bytes. Entries another process (or this one) holds are left alone.
void trim_download_cache(const std::filesystem::path& folder, const DownloadCacheLimits& limits = {});

}  // namespace vortelin
