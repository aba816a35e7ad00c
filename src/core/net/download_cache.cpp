#include "net/download_cache.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <utility>
#include <vector>

#include "platform/os.hpp"
#include "support/disk_space.hpp"
#include "support/files.hpp"
#include "support/json_text.hpp"
#include "support/redact.hpp"
#include "support/sha256.hpp"

namespace vortelin {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kBytesExtension = ".part";
constexpr std::string_view kRecordExtension = ".json";
// A record is a few lines; anything bigger is not one of ours.
constexpr std::size_t kLongestRecord = 64 * 1024;

fs::path record_of(const fs::path& bytes) {
    auto record = bytes;
    record.replace_extension(path_from_utf8(kRecordExtension));
    return record;
}

Bytes bytes_of(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

}  // namespace

std::string download_cache_key(std::string_view url, std::string_view sha256) {
    return sha256_hex(bytes_of(redact_url(url) + "\n" + std::string(sha256)));
}

CacheEntry::CacheEntry(std::FILE* file, fs::path path, std::string sha256)
    : file_(file), path_(std::move(path)), sha256_(std::move(sha256)) {}

CacheEntry::CacheEntry(CacheEntry&& other) noexcept
    : file_(std::exchange(other.file_, nullptr)),
      path_(std::move(other.path_)),
      sha256_(std::move(other.sha256_)) {}

CacheEntry& CacheEntry::operator=(CacheEntry&& other) noexcept {
    if (this != &other) {
        close();
        file_ = std::exchange(other.file_, nullptr);
        path_ = std::move(other.path_);
        sha256_ = std::move(other.sha256_);
    }
    return *this;
}

CacheEntry::~CacheEntry() {
    close();
}

void CacheEntry::close() {
    if (file_) std::fclose(std::exchange(file_, nullptr));
}

std::optional<CacheEntry> CacheEntry::open(const fs::path& folder, std::string_view url,
                                           std::string_view sha256, std::string* failure) {
    if (auto made = create_folders(folder); !made) {
        if (failure) *failure = made.error();
        return std::nullopt;
    }
    const auto path = folder / path_from_utf8(download_cache_key(url, sha256) + std::string(kBytesExtension));
    auto opened = platform::open_exclusive(path, true);
    if (!opened.file) {
        if (failure && !opened.busy) *failure = write_failure_text(opened.error, folder);
        return std::nullopt;
    }
    return CacheEntry(opened.file, path, std::string(sha256));
}

std::optional<CachedDownload> CacheEntry::recorded() const {
    auto text = read_text_file(record_of(path_), kLongestRecord);
    if (!text) return std::nullopt;
    auto record = parse_json(*text);
    if (!record || string_at(*record, "sha256") != sha256_ || !has_string(*record, "validator"))
        return std::nullopt;
    const auto total = record->find("total");
    if (total == record->end() || !total->is_number_unsigned()) return std::nullopt;
    return CachedDownload{string_at(*record, "validator"), total->get<std::uint64_t>()};
}

void CacheEntry::record(const CachedDownload& download) const {
    const nlohmann::json record{
        {"sha256", sha256_}, {"total", download.total}, {"validator", download.validator}};
    (void)replace_file(record_of(path_), to_compact_json(record));
}

void CacheEntry::remove() {
    if (!file_) return;
    // The record first: bytes without a record are started over, a record without bytes is nothing.
    std::error_code ignored;
    fs::remove(record_of(path_), ignored);
    fs::remove(path_, ignored);
    close();
}

void trim_download_cache(const fs::path& folder, const DownloadCacheLimits& limits) {
    struct Found {
        fs::path path;
        std::uint64_t size = 0;
        fs::file_time_type written;
    };
    std::vector<Found> entries;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const auto& path = it->path();
        if (path.extension() == path_from_utf8(kRecordExtension)) {
            // A record whose bytes are gone describes nothing.
            auto bytes = path;
            bytes.replace_extension(path_from_utf8(kBytesExtension));
            std::error_code ignored;
            if (!fs::exists(bytes, ignored) && !ignored) fs::remove(path, ignored);
            continue;
        }
        if (path.extension() != path_from_utf8(kBytesExtension)) continue;
        std::error_code ignored;
        if (!it->is_regular_file(ignored)) continue;
        const auto size = it->file_size(ignored);
        if (ignored) continue;
        const auto written = it->last_write_time(ignored);
        if (ignored) continue;
        entries.push_back({path, size, written});
    }
    std::ranges::sort(entries, [](const Found& a, const Found& b) { return a.written < b.written; });

    std::uint64_t total = 0;
    for (const auto& entry : entries) total += entry.size;
    const auto too_old = fs::file_time_type::clock::now() - limits.max_age;
    for (const auto& entry : entries) {
        if (entry.written >= too_old && total <= limits.max_bytes) break;  // the rest are newer
        // Taken first, so an entry in use anywhere stays; deleted while held, so nobody can be
        // appending to what goes.
        auto held = platform::open_exclusive(entry.path, false);
        if (!held.file) continue;
        std::error_code ignored;
        fs::remove(record_of(entry.path), ignored);
        fs::remove(entry.path, ignored);
        std::fclose(held.file);
        total -= entry.size;
    }
}

}  // namespace vortelin
