#include "mods/kept_packages.hpp"

#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <vector>

#include "support/files.hpp"
#include "support/json_text.hpp"
#include "support/sha256.hpp"

namespace vortelin {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kListName = "kept-packages.list";
constexpr std::string_view kPrefix = "kept-";
// The extension of the cache's downloads: its bounds then count and age kept packages too.
constexpr std::string_view kExtension = ".part";
constexpr std::size_t kLongestList = 1024 * 1024;
constexpr std::size_t kCopyChunk = 1024 * 1024;

bool is_hex64(std::string_view text) {
    return text.size() == 64 && text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// Only names this file writes: one plain component of the cache folder.
bool is_kept_name(std::string_view name) {
    return name.size() == kPrefix.size() + 64 + kExtension.size() && name.starts_with(kPrefix) &&
           name.ends_with(kExtension) && is_hex64(name.substr(kPrefix.size(), 64));
}

std::string kept_name(const std::string& id, const KeptPackage& package) {
    const auto joined = id + "\n" + package.version + "\n" + package.sha256;
    return std::string(kPrefix) +
           sha256_hex({reinterpret_cast<const std::uint8_t*>(joined.data()), joined.size()}) +
           std::string(kExtension);
}

std::optional<KeptPackage> package_at(const nlohmann::json& entry, std::string_view key) {
    const auto found = entry.find(key);
    if (found == entry.end() || !found->is_object()) return std::nullopt;
    KeptPackage package{string_at(*found, "version"), string_at(*found, "sha256"), string_at(*found, "file"),
                        string_at(*found, "name")};
    if (package.version.empty() || !is_hex64(package.sha256) || !is_kept_name(package.name))
        return std::nullopt;
    return package;
}

nlohmann::json json_of(const KeptPackage& package) {
    return {{"version", package.version},
            {"sha256", package.sha256},
            {"file", package.file},
            {"name", package.name}};
}

}  // namespace

fs::path kept_packages_path(const fs::path& cache) {
    return cache / path_from_utf8(kListName);
}

KeptPackages read_kept_packages(const fs::path& cache) {
    KeptPackages kept;
    auto text = read_text_file(kept_packages_path(cache), kLongestList);
    if (!text) return kept;
    auto list = parse_json(*text);
    if (!list || !list->is_object()) return kept;
    for (const auto& [id, entry] : list->items()) {
        if (!entry.is_object()) continue;
        KeptVersions versions{package_at(entry, "installed"), package_at(entry, "previous")};
        if (versions.installed || versions.previous) kept[id] = std::move(versions);
    }
    return kept;
}

Outcome<std::string> copy_for_keeping(const fs::path& cache, const std::string& id,
                                      const KeptPackage& package, const fs::path& source) {
    VORTELIN_TRY(create_folders(cache));
    const auto name = kept_name(id, package);
    const auto target = cache / path_from_utf8(name);
    const auto temporary = temporary_sibling(target);
    // Read as a stream rather than copied by the system: the download cache holds its entry open
    // for writing, which a system copy on Windows refuses to share.
    std::ifstream in(source, std::ios::binary);
    std::vector<std::uint8_t> buffer(kCopyChunk);
    auto copied = write_file_streamed(temporary, [&]() -> Outcome<std::span<const std::uint8_t>> {
        in.read(reinterpret_cast<char*>(buffer.data()), static_cast<std::streamsize>(buffer.size()));
        if (in.bad() || (!in && !in.eof())) return Failure(naming(source, "could not be read"));
        return std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(in.gcount()));
    });
    std::error_code error;
    if (copied) fs::rename(temporary, target, error);
    if (!copied || error) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        return Failure("could not keep " + id + " " + package.version + ": " +
                       (copied ? describe_os_error(error) : copied.error()));
    }
    return name;
}

void remember_kept_package(const fs::path& cache, const std::string& id, const KeptPackage& package,
                           bool rolled_back) {
    auto kept = read_kept_packages(cache);
    auto& versions = kept[id];
    std::set<std::string> dropped;
    const auto drop = [&](const std::optional<KeptPackage>& old) {
        if (old) dropped.insert(old->name);
    };
    if (rolled_back) {
        drop(versions.installed);
        drop(versions.previous);
        versions.previous.reset();
    } else if (versions.installed && versions.installed->version != package.version) {
        // An update: the version it replaces is the one to go back to.
        drop(versions.previous);
        versions.previous = versions.installed;
        // The cache's age bound counts from the update, so the way back stays for as long as a
        // download would.
        std::error_code ignored;
        fs::last_write_time(cache / path_from_utf8(versions.previous->name), fs::file_time_type::clock::now(),
                            ignored);
    } else {
        drop(versions.installed);  // the same version again (a repair, a reinstall)
    }
    versions.installed = package;
    std::set<std::string> named;
    for (const auto& [other, entry] : kept) {
        if (entry.installed) named.insert(entry.installed->name);
        if (entry.previous) named.insert(entry.previous->name);
    }
    nlohmann::json list = nlohmann::json::object();
    for (const auto& [other, entry] : kept) {
        nlohmann::json item = nlohmann::json::object();
        if (entry.installed) item["installed"] = json_of(*entry.installed);
        if (entry.previous) item["previous"] = json_of(*entry.previous);
        list[other] = std::move(item);
    }
    // Best effort: a list that cannot be written offers no roll back, and the bounds take the files.
    if (!replace_file(kept_packages_path(cache), to_compact_json(list))) return;
    for (const auto& name : dropped) {
        if (named.contains(name)) continue;
        std::error_code ignored;
        fs::remove(cache / path_from_utf8(name), ignored);
    }
}

std::optional<KeptPackage> roll_back_package(const fs::path& cache, const KeptPackages& kept,
                                             const std::string& id,
                                             const std::optional<std::string>& installed_version) {
    const auto entry = kept.find(id);
    if (entry == kept.end() || !entry->second.installed || !entry->second.previous || !installed_version)
        return std::nullopt;
    // The files in the folder are of another version than the one kept as installed (installed by
    // another launcher, or by hand): what the kept one was updated from says nothing about them.
    if (entry->second.installed->version != *installed_version) return std::nullopt;
    if (entry->second.previous->version == *installed_version) return std::nullopt;
    if (!file_exists(cache / path_from_utf8(entry->second.previous->name))) return std::nullopt;
    return entry->second.previous;
}

}  // namespace vortelin
