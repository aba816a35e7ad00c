#include "mods/placement.hpp"

#include "platform/os.hpp"
#include "support/files.hpp"

namespace vortelin {
namespace fs = std::filesystem;

namespace {

std::error_code rename_path(const fs::path& from, const fs::path& to) {
    std::error_code error;
    platform::replace_path(from, to, error);
    return error;
}

bool something_at(const fs::path& path) {
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

}  // namespace

Outcome<void> Placement::move(const std::vector<PlannedMove>& moves,
                              const std::vector<PlannedFolder>& folders, JobControl* control,
                              const std::vector<PlannedRemoval>& removals) {
    if (control) control->begin(JobStage::Moving, {}, moves.size() + removals.size());
    const auto fail = [&](const std::string& name, const std::string& description) -> Outcome<void> {
        roll_back();
        return Failure(name + ": " + description);
    };
    for (const auto& folder : folders) {
        CreatedFolders created;
        if (auto made = created.create(folder.path); !made) return fail(folder.name, made.error());
        folders_.push_back(std::move(created));
    }
    if (auto made = create_folders(replaced_folder_); !made) {
        return fail(utf8_from_path(replaced_folder_), made.error());
    }
    for (const auto& removal : removals) {
        auto aside = replaced_folder_ / std::to_string(done_.size());
        if (auto error = rename_path(removal.path, aside))
            return fail(removal.name, describe_os_error(error));
        done_.push_back({removal.path, {}, std::move(aside)});
        if (control) control->advance(1);
    }
    for (const auto& move : moves) {
        CreatedFolders created;
        if (auto made = created.create(move.to.parent_path()); !made) return fail(move.name, made.error());
        folders_.push_back(std::move(created));

        Done done{move.to, move.from, std::nullopt};
        std::error_code status_error;
        const auto status = fs::symlink_status(move.to, status_error);
        // A folder in the way is not ours to move: the rename below fails on it and names it.
        if (fs::exists(status) && !fs::is_directory(status)) {
            if (auto error = platform::refuses_replacement(move.to))
                return fail(move.name, describe_os_error(error));
            auto aside = replaced_folder_ / std::to_string(done_.size());
            if (auto error = rename_path(move.to, aside)) return fail(move.name, describe_os_error(error));
            done.replaced = std::move(aside);
        }
        if (auto error = rename_path(move.from, move.to)) {
            if (done.replaced) (void)rename_path(*done.replaced, move.to);
            return fail(move.name, describe_os_error(error));
        }
        done_.push_back(std::move(done));
        if (control) control->advance(1);
    }
    return {};
}

void Placement::roll_back() {
    // Backwards, so a file moved twice gets its first replacement back last.
    for (auto done = done_.rbegin(); done != done_.rend(); ++done) {
        if (!done->from.empty() && something_at(done->to)) (void)rename_path(done->to, done->from);
        if (done->replaced) (void)rename_path(*done->replaced, done->to);
    }
    done_.clear();
    for (auto created = folders_.rbegin(); created != folders_.rend(); ++created) created->remove_if_empty();
    folders_.clear();
}

}  // namespace vortelin
