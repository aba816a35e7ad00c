#include "install/staged_install.hpp"

#include <memory>
#include <set>

#include "archive/entry_path.hpp"
#include "install/flush_files.hpp"
#include "install/move_planner.hpp"
#include "install/recovery.hpp"
#include "platform/os.hpp"
#include "support/files.hpp"

namespace vortelin {
namespace fs = std::filesystem;

namespace {

Failure cancelled() {
    return Failure(std::string(kCancelled));
}

bool is_cancelled(const StreamOptions& options) {
    return options.control && options.control->cancelled();
}

// Whether the file system where the staging folder is swaps two files in one step: tried on two
// files of its own.
bool can_swap_files_in(const fs::path& staging) {
    const auto a = staging / "swap-a";
    const auto b = staging / "swap-b";
    if (!write_file(a, std::string_view("a")) || !write_file(b, std::string_view("b"))) return false;
    std::error_code error;
    platform::exchange_paths(a, b, error);
    const bool swapped = !error && read_text_file(a).value_or("") == "b";
    fs::remove(a, error);
    fs::remove(b, error);
    return swapped;
}

}  // namespace

StagedInstall::StagedInstall(fs::path target, ConfigFolder config, CreatedFolders created, FolderLock lock,
                             StagingFolder staging)
    : target_(std::move(target)),
      config_(std::move(config)),
      created_(std::move(created)),
      lock_(std::move(lock)),
      staging_(std::move(staging)) {}

StagedInstall::StagedInstall(StagedInstall&& other) noexcept
    : target_(std::move(other.target_)),
      config_(std::move(other.config_)),
      created_(std::move(other.created_)),
      lock_(std::move(other.lock_)),
      staging_(std::move(other.staging_)),
      packages_(std::move(other.packages_)),
      cached_(std::move(other.cached_)),
      unpacked_downloads_(std::move(other.unpacked_downloads_)),
      retired_(std::move(other.retired_)),
      left_out_(std::move(other.left_out_)),
      placement_(std::move(other.placement_)),
      must_finish_(std::move(other.must_finish_)),
      cache_failure_(std::move(other.cache_failure_)),
      recovery_notes_(std::move(other.recovery_notes_)),
      downloads_(other.downloads_),
      last_package_(std::move(other.last_package_)),
      ended_(other.ended_) {
    other.ended_ = true;  // the moved-from install owns nothing to clean up
    other.placement_.reset();
    other.must_finish_.reset();
}

Outcome<StagedInstall> StagedInstall::begin(const fs::path& target, const ConfigFolder& config,
                                            JobControl* control) {
    CreatedFolders created;
    if (auto made = created.create(target); !made)
        return Failure(utf8_from_path(target) + ": " + made.error());
    std::vector<std::string> notes;
    auto lock = begin_folder_job(target, config, control, &notes);
    if (!lock) {
        created.remove_if_empty();
        return Failure(std::move(lock.error()));
    }
    auto staging = StagingFolder::create(target);
    if (!staging) {
        end_folder_job(target, config);
        lock->release();
        created.remove_if_empty();
        return Failure(utf8_from_path(target) + ": " + staging.error());
    }
    StagedInstall install(target, config, std::move(created), std::move(*lock), std::move(*staging));
    install.recovery_notes_ = std::move(notes);
    return install;
}

StagedInstall::~StagedInstall() {
    end();
}

void StagedInstall::end() {
    if (ended_) return;
    ended_ = true;
    if (placement_) (void)placement_->roll_back();
    must_finish_.reset();
    end_folder_job(target_, config_);
    lock_.release();
    if (placement_ && placement_->must_keep()) {
        // It keeps the files that could not go back, and the journal that puts them back later.
        for (auto& download : unpacked_downloads_) download.done();
        staging_.keep();
        return;
    }
    for (auto& download : unpacked_downloads_) download.leave();
    // Folders the install made for its target go once the staging folder inside them is gone.
    staging_.discard(StagingFolder::Removal::InBackground,
                     [created = std::move(created_)] { created.remove_if_empty(); });
}

Outcome<UnpackedPackage> StagedInstall::add_package(const PackageSource& package,
                                                    const StreamOptions& options) {
    if (is_cancelled(options)) return cancelled();
    // The space of an unpacked archive is needed for the next one's files.
    for (auto& earlier : unpacked_downloads_) earlier.done();
    unpacked_downloads_.clear();
    const auto beside = staging_.download("package-" + std::to_string(downloads_++) + ".zip");
    auto fetched = fetch_package(package, beside, options);
    if (!fetched) return Failure(std::move(fetched.error()));
    // A download beside the install is part of the staging folder, which goes in the background:
    // deleting a big file takes the disk a while, which neither a cancel nor the install waits for.
    if (is_cancelled(options)) {
        fetched->leave();
        return cancelled();
    }
    if (fetched->cache_failure() && !cache_failure_) cache_failure_ = fetched->cache_failure();

    // Read where it lies: a cached package may be on another volume, the staging folder is not.
    auto unpacked = unpack_package(fetched->path(), staging_.files(), package.label, options.control);
    if (!unpacked) {
        fetched->leave();
        return Failure(std::move(unpacked.error()));
    }
    last_package_ = fetched->path();
    if (fetched->cached()) {
        cached_.push_back(std::move(*fetched));
    } else {
        unpacked_downloads_.push_back(std::move(*fetched));
    }
    packages_.push_back(*unpacked);
    return unpacked;
}

Outcome<void> StagedInstall::add_file(std::string_view relative, const fs::path& written) {
    const auto destination = staged_file(relative);
    if (!destination) return Failure(std::string(relative) + ": a name outside the folder");
    if (auto made = create_folders(destination->parent_path()); !made)
        return Failure(naming(destination->parent_path(), made.error()));
    std::error_code error;
    fs::rename(written, *destination, error);
    if (error) return Failure(naming(*destination, describe_os_error(error)));
    UnpackedPackage package;
    package.names.emplace_back(relative);
    package.files.emplace_back(relative);
    packages_.push_back(std::move(package));
    return {};
}

bool StagedInstall::holds_file(std::string_view relative) const {
    const auto path = staged_file(relative);
    return path && file_exists(*path);
}

std::optional<fs::path> StagedInstall::staged_file(std::string_view relative) const {
    const auto components = components_inside(relative);
    if (!components) return std::nullopt;
    return join_inside(staging_.files(), *components);
}

Outcome<void> StagedInstall::place(JobControl* control, Commit commit) {
    if (control && control->cancelled()) return cancelled();
    MoveRequest request{target_,
                        staging_.path(),
                        {},
                        {},
                        retired_,
                        false,
                        std::move(commit.label),
                        std::move(commit.final_files)};
    std::vector<FileToFlush> files;
    std::set<std::string> seen;
    for (const auto& name : left_out_) {
        if (auto landing = landing_name(name)) seen.insert(std::move(*landing));
    }
    for (const auto& package : packages_) {
        request.folders.insert(request.folders.end(), package.folders.begin(), package.folders.end());
        for (const auto& relative : package.files) {
            const auto components = components_inside(relative);
            if (!components || components->empty() || !seen.insert(landing_key(*components)).second) continue;
            request.files.push_back(relative);
            if (auto path = join_inside(staging_.files(), *components))
                files.push_back({std::move(*path), relative});
        }
    }
    if (auto flushed = flush_files(staging_.path(), files, request.label, control); !flushed) return flushed;

    if (control) control->begin(JobStage::Moving, "plan");
    // Swapping a replaced file (or folder) with its staged one is one call where two renames were.
    request.can_swap = can_swap_files_in(staging_.path());
    auto plan = plan_move_step(request);
    if (!plan) return Failure(std::move(plan.error()));
    must_finish_ = MustFinish::begin(control);
    if (!must_finish_) return cancelled();
    placement_.emplace(target_, staging_.path(), config_);
    if (auto moved = placement_->move(std::move(*plan), control); !moved) {
        end();
        return moved;
    }
    return {};
}

Outcome<void> StagedInstall::commit(JobControl* control) {
    if (!placement_) return {};
    if (auto finished = placement_->finish(control); !finished) {
        end();
        return finished;
    }
    ended_ = true;
    for (auto& download : unpacked_downloads_) download.leave();
    if (control) control->begin(JobStage::Moving, "clean up");
    must_finish_.reset();
    end_folder_job(target_, config_);
    lock_.release();
    // What is left is the files the move replaced: many, perhaps, so they go in the background, and
    // with them the cached downloads, which have served (deleting a big file takes the disk a while):
    // neither keeps the next job on this folder waiting.
    auto served = std::make_shared<std::vector<FetchedPackage>>(std::move(cached_));
    staging_.discard(StagingFolder::Removal::InBackground, [served] {
        for (auto& package : *served) package.done();
    });
    return {};
}

}  // namespace vortelin
