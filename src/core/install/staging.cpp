#include "install/staging.hpp"

#include <atomic>
#include <charconv>
#include <mutex>
#include <set>
#include <utility>

#include "platform/os.hpp"
#include "platform/threads.hpp"
#include "support/files.hpp"

namespace vortelin {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kDiscardedSuffix = "-discarded";

std::atomic<unsigned> staging_counter{0};
std::atomic<int> removals{0};

// The staging folders this process's jobs work in.
std::mutex in_use_mutex;
std::set<fs::path> in_use;

void stop_using(const fs::path& path) {
    std::lock_guard lock(in_use_mutex);
    in_use.erase(path);
}

// The process id in ".vortelin-staging-<pid>-<n>[...]", or none when the name is not ours.
std::optional<unsigned long> owner_of(std::string_view name) {
    if (!name.starts_with(kStagingPrefix)) return std::nullopt;
    name.remove_prefix(kStagingPrefix.size());
    unsigned long pid = 0;
    const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
    if (error != std::errc() || end == name.data() || end == name.data() + name.size() || *end != '-') {
        return std::nullopt;
    }
    return pid;
}

}  // namespace

// What cannot go (a file in use, a folder someone else is deleting at the same time) stays for the
// next job's sweep. Unlike std::filesystem::remove_all it never retries, and it keeps its own
// stack, so a deep tree cannot exhaust the thread's.
// The staging tree mirrors the game's one level deeper, so in a game folder deep in a library its
// paths pass Windows' 260 characters: the platform's calls take those, where MinGW's
// directory_iterator cannot list them and would leave the folders behind for every later sweep too.
void remove_tree(const fs::path& root) {
    struct Item {
        fs::path path;
        bool emptied = false;
    };
    std::vector<Item> stack{{root}};
    while (!stack.empty()) {
        auto& top = stack.back();
        if (!top.emptied && platform::path_kind(top.path) == platform::PathKind::Folder) {
            top.emptied = true;
            const auto folder = top.path;
            std::error_code error;
            for (auto& name : platform::folder_names(folder, error)) stack.push_back({folder / name});
            continue;
        }
        (void)platform::remove_path(top.path);
        stack.pop_back();
    }
}

std::vector<fs::path> staging_folders_in(const fs::path& target) {
    std::vector<fs::path> found;
    std::error_code error;
    // Listed by the platform: a game folder deep in a library is too long for directory_iterator.
    const auto names = platform::folder_names(target, error);
    if (error) return found;
    const auto self = platform::process_id();
    for (const auto& entry : names) {
        const auto name = utf8_from_path(entry);
        const auto owner = owner_of(name);
        if (!owner) continue;
        // This process's own removal thread is taking it away already.
        if (*owner == self && name.ends_with(kDiscardedSuffix)) continue;
        found.push_back(target / entry);
    }
    return found;
}

Outcome<StagingFolder> StagingFolder::create(const fs::path& target) {
    const auto name = std::string(kStagingPrefix) + std::to_string(platform::process_id()) + "-" +
                      std::to_string(staging_counter.fetch_add(1));
    const auto path = target / path_from_utf8(name);
    // Only the staging folder itself is made here: a target that does not exist is not ours to make.
    std::error_code error;
    if (!fs::create_directory(path, error) || error) {
        return Failure(describe_os_error(error ? error : std::make_error_code(std::errc::file_exists)));
    }
    {
        std::lock_guard lock(in_use_mutex);
        in_use.insert(path);
    }
    StagingFolder staging(path);
    if (!fs::create_directory(staging.files(), error) || error) {
        return Failure(describe_os_error(error ? error : std::make_error_code(std::errc::file_exists)));
    }
    // Not flushed here: a journal written in it later must be found after a power cut, so the
    // folder's name reaches the disk with the files' flush before the journal (see flush_files).
    return staging;
}

StagingFolder::StagingFolder(StagingFolder&& other) noexcept : path_(std::exchange(other.path_, {})) {}

StagingFolder& StagingFolder::operator=(StagingFolder&& other) noexcept {
    if (this != &other) {
        discard();
        path_ = std::exchange(other.path_, {});
    }
    return *this;
}

StagingFolder::~StagingFolder() {
    discard();
}

fs::path StagingFolder::download(std::string_view name) const {
    return path_ / path_from_utf8(name);
}

int StagingFolder::removals_in_flight() {
    return removals.load();
}

bool StagingFolder::in_use_here(const fs::path& path) {
    std::lock_guard lock(in_use_mutex);
    return in_use.contains(path);
}

void StagingFolder::keep() {
    stop_using(path_);
    path_.clear();
}

void StagingFolder::discard(Removal removal, std::function<void()> then) {
    if (path_.empty()) {
        if (then) then();
        return;
    }
    auto doomed = std::exchange(path_, {});
    stop_using(doomed);
    const auto now = [&] {
        remove_tree(doomed);
        if (then) then();
    };
    if (removal == Removal::Now) return now();
    auto out_of_the_way = doomed;
    out_of_the_way += path_from_utf8(kDiscardedSuffix);
    std::error_code error;
    platform::replace_path(doomed, out_of_the_way, error);  // the long form, as remove_tree
    if (error) return now();
    ++removals;
    try {
        platform::start_detached_thread("staging-removal", [out_of_the_way, then = std::move(then)] {
            remove_tree(out_of_the_way);
            if (then) then();
            --removals;
        });
    } catch (const std::system_error&) {
        --removals;
        remove_tree(out_of_the_way);
        if (then) then();
    }
}

Outcome<void> CreatedFolders::create(const fs::path& path) {
    std::vector<fs::path> missing;
    std::error_code error;
    for (auto level = path; !level.empty() && !fs::exists(fs::symlink_status(level, error));
         level = level.parent_path()) {
        missing.push_back(level);
        if (level == level.parent_path()) break;
    }
    if (auto made = create_folders(path); !made) return made;
    created_.insert(created_.end(), missing.begin(), missing.end());
    return {};
}

void CreatedFolders::remove_if_empty() const {
    for (const auto& folder : created_) {
        // Removes only an empty folder: whatever else stands there now is not ours.
        if (platform::path_kind(folder) == platform::PathKind::Folder) (void)platform::remove_path(folder);
    }
}

}  // namespace vortelin
