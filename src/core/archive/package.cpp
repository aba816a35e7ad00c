#include "archive/package.hpp"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "archive/entry_path.hpp"
#include "archive/write_back.hpp"
#include "archive/zip_archive.hpp"
#include "platform/os.hpp"
#include "support/disk_space.hpp"
#include "support/files.hpp"
#include "support/sha256.hpp"

namespace vortelin {
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kChunk = 256 * 1024;
// Inflating is what takes the time; past a few threads the disk is the limit.
constexpr unsigned kMaxThreads = 4;

bool is_directory_entry(std::string_view name) {
    return !name.empty() && (name.back() == '/' || name.back() == '\\');
}

std::string joined(const std::vector<std::string_view>& components) {
    std::string text;
    for (auto component : components) {
        if (!text.empty()) text += '/';
        text += component;
    }
    return text;
}

struct FileEntry {
    std::uint64_t index = 0;
    std::string name;
    fs::path target;
    std::uint64_t size = 0;  // as the central directory declares it
    // The file unpacked ahead from the same bytes, when there is one.
    const EarlyFile* early = nullptr;
};

// Entries that land on the same file, in archive order: one thread writes them all, one after the
// other, so the last one wins as it would unpacking in order.
using Group = std::vector<FileEntry>;

struct Plan {
    std::vector<Group> groups;                              // ordered by their first entry
    std::vector<std::size_t> group_of_name;                 // for each of result.names
    std::vector<std::pair<std::string, fs::path>> folders;  // entry name, folder to make
    UnpackedPackage result;
    // What the files take at most: the largest declared size of each group, since the entries of
    // a group replace each other.
    std::uint64_t declared_bytes = 0;
    // Of those, what files unpacked ahead already take on the volume.
    std::uint64_t early_bytes = 0;
};

// The file unpacked ahead for this entry: one whose local header said what the central directory
// says, so its bytes are the ones libzip would have written.
const EarlyFile* early_file_for(const std::map<std::string_view, const EarlyFile*>& early,
                                const ZipEntryInfo& info) {
    const auto found = early.find(info.name);
    if (found == early.end() || info.encrypted) return nullptr;
    const auto& file = *found->second;
    const bool same = file.method == info.method && file.crc == info.crc &&
                      file.compressed_size == info.compressed_size && file.digest.size == info.size;
    return same ? &file : nullptr;
}

std::uint64_t saturating_sum(std::uint64_t a, std::uint64_t b) {
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max()
                                                             : a + b;
}

std::uint64_t largest_size(const Group& group) {
    std::uint64_t largest = 0;
    for (const auto& entry : group) largest = std::max(largest, entry.size);
    return largest;
}

Outcome<Plan> plan_entries(const ZipArchive& archive, const fs::path& folder,
                           std::span<const EarlyFile> early_files) {
    Plan plan;
    std::map<std::string_view, const EarlyFile*> early;
    for (const auto& file : early_files) early.emplace(file.name, &file);
    std::map<std::string, std::size_t> group_of;
    std::set<fs::path> folders_seen;
    const auto add_folder = [&](const std::string& name, const fs::path& path) {
        if (!path.empty() && folders_seen.insert(path).second) plan.folders.emplace_back(name, path);
    };
    const auto count = archive.entry_count();
    for (std::uint64_t index = 0; index < count; ++index) {
        auto info = archive.entry_info(index);
        if (!info) return Failure("invalid package: " + info.error());
        const auto components = components_inside(info->name);
        const auto target = components ? join_inside(folder, *components) : std::nullopt;
        // The launcher's own names are not a package's to write: a planted journal, record or lock
        // would be taken for the launcher's.
        if (!target || is_reserved_name(*components)) {
            constexpr std::size_t kNamedSkips = 3;
            if (plan.result.skipped_names.size() < kNamedSkips)
                plan.result.skipped_names.push_back(info->name);
            ++plan.result.skipped;
            continue;
        }

        if (is_directory_entry(info->name)) {
            if (!components->empty()) {
                plan.result.folders.push_back(joined(*components));
                add_folder(info->name, *target);
            }
            continue;
        }
        if (!components->empty()) add_folder(info->name, target->parent_path());
        const auto key = landing_key(*components);
        auto [found, added] = group_of.try_emplace(key, plan.groups.size());
        if (added) {
            plan.groups.emplace_back();
            plan.result.files.push_back(joined(*components));
        }
        plan.groups[found->second].push_back(
            {index, info->name, *target, info->size, early_file_for(early, *info)});
        plan.group_of_name.push_back(found->second);
        plan.result.names.push_back(std::move(info->name));
    }
    for (auto& group : plan.groups) {
        plan.declared_bytes = saturating_sum(plan.declared_bytes, largest_size(group));
        // The entries of a group replace each other in archive order: only a lone entry is taken
        // as it was unpacked ahead.
        if (group.size() > 1) {
            for (auto& entry : group) entry.early = nullptr;
        } else if (group.front().early) {
            plan.early_bytes = saturating_sum(plan.early_bytes, group.front().size);
        }
    }
    return plan;
}

// The first failure in archive order: that is the one unpacking entry by entry would have met.
class FirstFailure {
  public:
    void offer(std::uint64_t index, std::string text) {
        std::lock_guard lock(mutex_);
        if (index < index_) {
            index_ = index;
            text_ = std::move(text);
        }
        index_seen_.store(index_, std::memory_order_relaxed);
    }
    // Entries after a failure need not be unpacked; those before it still might fail first.
    bool ends_before(std::uint64_t index) const {
        return index_seen_.load(std::memory_order_relaxed) < index;
    }
    std::optional<std::string> text() const {
        std::lock_guard lock(mutex_);
        if (index_ == kNone) return std::nullopt;
        return text_;
    }

  private:
    static constexpr std::uint64_t kNone = std::numeric_limits<std::uint64_t>::max();
    mutable std::mutex mutex_;
    std::uint64_t index_ = kNone;
    std::string text_;
    std::atomic<std::uint64_t> index_seen_{kNone};
};

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// Writes one entry to its target and says what it wrote. Reads until libzip reports the end: only
// then has it compared the CRC. Never writes more than the entry declares: data that inflates past
// it (a few KB can inflate to gigabytes) is refused there, before it can fill the disk.
Outcome<WrittenDigest> unpack_entry(const ZipArchive& archive, const FileEntry& entry,
                                    std::span<std::uint8_t> buffer, JobControl* control) {
    auto reader = archive.open_entry(entry.index);
    if (!reader) return Failure("invalid package: " + reader.error());
    std::error_code error;
    std::unique_ptr<std::FILE, FileCloser> out(platform::open_file(entry.target, "wb", error));
    if (!out) return Failure(entry.name + ": " + describe_os_error(error));
    std::uint64_t left = entry.size;
    Sha256 digest;
    for (;;) {
        if (control && control->cancelled()) return Failure(std::string(kCancelled));
        auto count = reader->read(buffer);
        if (!count) return Failure(entry.name + ": " + count.error());
        if (*count == 0) break;
        if (*count > left) return Failure("invalid package: " + entry.name + " is larger than it says");
        left -= *count;
        digest.update(buffer.first(*count));
        if (std::fwrite(buffer.data(), 1, *count, out.get()) != *count) {
            return Failure(entry.name + ": " + describe_os_error(platform::last_io_error()));
        }
    }
    // Closing flushes: a full disk shows up here, not in fwrite.
    if (std::fclose(out.release()) != 0)
        return Failure(entry.name + ": " + describe_os_error(platform::last_io_error()));
    return WrittenDigest{digest.hex(), entry.size - left};
}

// Each group is taken by one thread, which alone writes its digest.
void unpack_groups(const ZipArchive& archive, const Plan& plan, std::vector<WrittenDigest>& digests,
                   std::atomic<std::size_t>& next, FirstFailure& failure, JobControl* control,
                   WriteBack* write_back) {
    std::vector<std::uint8_t> buffer(kChunk);
    for (;;) {
        const auto at = next.fetch_add(1);
        if (at >= plan.groups.size()) return;
        const auto& group = plan.groups[at];
        if (failure.ends_before(group.front().index)) return;
        if (!checkpoint(control)) return;
        for (const auto& entry : group) {
            if (entry.early) {
                // Moved into place within the staging folder; where that fails it is unpacked again.
                std::error_code error;
                fs::rename(entry.early->file, entry.target, error);
                if (!error) {
                    digests[at] = entry.early->digest;
                    if (!checkpoint(control, 1)) return;
                    continue;
                }
            }
            auto unpacked = unpack_entry(archive, entry, buffer, control);
            if (!unpacked) {
                failure.offer(entry.index, std::move(unpacked.error()));
                return;
            }
            digests[at] = std::move(*unpacked);
            if (write_back) write_back->add(entry.target);
            if (!checkpoint(control, 1)) return;
        }
    }
}

unsigned thread_count(unsigned asked, std::size_t groups) {
    unsigned threads =
        asked != 0 ? asked : std::max(1u, std::min(std::thread::hardware_concurrency(), kMaxThreads));
    return static_cast<unsigned>(std::max<std::size_t>(1, std::min<std::size_t>(threads, groups)));
}

}  // namespace

std::optional<std::string> safe_entry_name(std::string_view name) {
    if (!components_inside(name)) return std::nullopt;
    return std::string(name);
}

Outcome<UnpackedPackage> unpack_package(const fs::path& archive_file, const fs::path& folder,
                                        const std::string& label, JobControl* control, unsigned threads,
                                        std::span<const EarlyFile> early) {
    const auto cancelled = [control] { return control && control->cancelled(); };
    // Each step before the entries' threads start looks at the cancel: on a busy machine reading the
    // central directories and making the folders can take a good part of a second.
    auto archive = ZipArchive::open(archive_file);
    if (cancelled()) return Failure(std::string(kCancelled));
    if (!archive) return Failure("invalid package: " + archive.error());
    auto plan = plan_entries(*archive, folder, early);
    if (cancelled()) return Failure(std::string(kCancelled));
    if (!plan) return Failure(std::move(plan.error()));
    // Nothing to install is no success: every entry was unsafe, or there were only folders or none.
    if (plan->result.names.empty()) return Failure("invalid package: " + label + " holds no file to install");
    // The archive is counted too: it stays beside the files until they are all out.
    std::error_code size_error;
    const auto archive_bytes = fs::file_size(archive_file, size_error);
    const std::uint64_t archive_size = size_error ? 0 : archive_bytes;
    // The files unpacked ahead are on the volume already: they count as free, like the archive.
    if (auto room = check_free_space(folder, saturating_sum(plan->declared_bytes, archive_size),
                                     saturating_sum(archive_size, plan->early_bytes));
        !room) {
        return Failure(std::move(room.error()));
    }
    if (control) control->begin(JobStage::Unpacking, label, plan->result.names.size());

    for (const auto& [name, path] : plan->folders) {
        if (cancelled()) return Failure(std::string(kCancelled));
        if (auto made = create_folders(path); !made) return Failure(name + ": " + made.error());
    }

    // One archive handle per thread. They are opened here, one after the other: opening converts
    // the entries' times through the C library's time zone state, which is not for several threads.
    std::vector<ZipArchive> archives;
    archives.push_back(std::move(*archive));
    const auto count = thread_count(threads, plan->groups.size());
    while (archives.size() < count) {
        if (cancelled()) return Failure(std::string(kCancelled));
        auto another = ZipArchive::open(archive_file);
        if (!another) break;  // fewer threads only make it slower
        archives.push_back(std::move(*another));
    }

    std::atomic<std::size_t> next{0};
    FirstFailure failure;
    std::vector<WrittenDigest> group_digests(plan->groups.size());
    // Stopped before the function returns: after a cancel, no write-back is started for files the
    // staging folder's removal is about to delete.
    auto write_back = std::make_unique<WriteBack>();
    std::vector<std::thread> helpers;
    try {
        for (std::size_t i = 1; i < archives.size(); ++i) {
            helpers.emplace_back([&, i] {
                unpack_groups(archives[i], *plan, group_digests, next, failure, control, write_back.get());
            });
        }
    } catch (const std::system_error&) {
        // Fewer threads only make it slower.
    }
    unpack_groups(archives.front(), *plan, group_digests, next, failure, control, write_back.get());
    for (auto& helper : helpers) helper.join();
    write_back.reset();

    if (cancelled()) return Failure(std::string(kCancelled));
    if (auto text = failure.text()) return Failure(std::move(*text));
    auto& result = plan->result;
    result.digests.reserve(result.names.size());
    for (const auto group : plan->group_of_name) result.digests.push_back(group_digests[group]);
    return std::move(result);
}

}  // namespace vortelin
