#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "net/download_cache.hpp"
#include "server/http_client.hpp"
#include "support/outcome.hpp"

namespace vortelin {

// A package to fetch: where from, the digest it must have (empty: no check), and the name the
// player knows it by in progress and failure texts.
struct PackageSource {
    std::string url;
    std::string sha256;
    std::string label;
    // The launcher's download cache: a download that breaks off or is cancelled stays there and the
    // next attempt continues it. None (or no digest to check the result against): the package is
    // downloaded beside the install and a broken download starts over next time.
    std::optional<std::filesystem::path> cache;
    // The size the package must have (the community signed it so): its download stops past it.
    // None: any.
    std::optional<std::uint64_t> size;
};

// A downloaded package whose digest matched, ready to unpack.
class FetchedPackage {
  public:
    FetchedPackage(std::filesystem::path path, std::optional<CacheEntry> entry);
    FetchedPackage(FetchedPackage&& other) noexcept;
    FetchedPackage& operator=(FetchedPackage&&) = delete;
    FetchedPackage(const FetchedPackage&) = delete;
    FetchedPackage& operator=(const FetchedPackage&) = delete;
    // A file beside the install goes; a cached one stays for another attempt (the install failed).
    ~FetchedPackage();

    const std::filesystem::path& path() const { return path_; }
    bool cached() const { return entry_.has_value(); }
    // The install that needed it is done (or it is unpacked and only beside the install): the file
    // goes, from the cache too.
    void done();
    // A file beside the install is left where it is, for the removal of the folder it is in to take
    // (in the background); a cached one stays for another attempt, as when dropped.
    void leave();
    // The download cache could not be used, so the package was downloaded beside the install:
    // the player's text naming the cache folder and why.
    const std::optional<std::string>& cache_failure() const { return cache_failure_; }
    void set_cache_failure(std::string text) { cache_failure_ = std::move(text); }

  private:
    std::filesystem::path path_;
    std::optional<CacheEntry> entry_;
    std::optional<std::string> cache_failure_;
};

// Downloads the package (into its cache entry when it has one that no other launcher holds, else
// to fallback) and checks its digest. With a cache, the bytes of an earlier attempt are read once
// to take up their digest, and the download continues after them; a file already whole is not
// downloaded again. A digest that does not match deletes the cached file; when the file was made
// of more than one answer, it is downloaded once more from its first byte before the job fails.
// A cache that cannot be used (its folder cannot be made, its volume is full, a write is refused)
// does not stop the download: it goes beside the install, and the result says why (cache_failure).
// Failures: "could not download " / "could not read " / "could not save " + label + ": " ... as
// download_to_file words them, label + " failed the integrity check", or "Cancelled". A download to
// fallback that breaks off or is cancelled is left there: fallback's folder goes as a whole.
Outcome<FetchedPackage> fetch_package(const PackageSource& package, const std::filesystem::path& fallback,
                                      const StreamOptions& options);

}  // namespace vortelin
