#include "mods/mod_removal.hpp"

#include "install/staged_install.hpp"
#include "mods/file_digests.hpp"
#include "mods/install_times.hpp"
#include "mods/mod_versions.hpp"
#include "support/files.hpp"

namespace vortelin {
namespace fs = std::filesystem;

Outcome<ModRemoval> remove_mod(const std::string& id, const fs::path& folder, const ConfigFolder& config,
                               JobControl* control, std::vector<std::string>* notes) {
    // A folder that is not there holds no mod; a removal makes none.
    if (!folder_exists(folder)) return Failure(id + " is not in the register");
    // Decided under the lock, after the recovery of what ended jobs left: either may change the record.
    auto install = StagedInstall::begin(folder, config, control);
    if (!install) return Failure(std::move(install.error()));
    if (notes) *notes = install->recovery_notes();
    auto plan = plan_mod_removal(id, folder);
    if (!plan) return Failure(std::move(plan.error()));
    ModRemoval removal = plan->stays;
    removal.removed = plan->files.size();

    // The bookkeeping files go with the commit, as an install writes them: the record fails the
    // commit (and the step is undone), the versions and install times files fail nothing, and
    // digests that cannot be written go rather than describe files that are no longer there.
    Commit commit{id, {}};
    commit.final_files.push_back({"BepInEx/vortelin-installed.json",
                                  std::move(plan->record),
                                  FinalFile::OnFailure::FailCommit,
                                  {},
                                  "could not write the register: "});
    // A mod that keeps files stays installed, with its version. Files that do not know the mod are
    // left as they are.
    if (removal.complete() && read_mod_versions(folder).contains(id)) {
        commit.final_files.push_back({"BepInEx/vortelin-versions.json",
                                      versions_text_without(folder, id),
                                      FinalFile::OnFailure::Ignore,
                                      {},
                                      {}});
    }
    if (removal.complete() && read_install_times(folder).contains(id)) {
        commit.final_files.push_back({"BepInEx/vortelin-install-times.json",
                                      install_times_text_without(folder, id),
                                      FinalFile::OnFailure::Ignore,
                                      {},
                                      {}});
    }
    if (read_digests(folder).contains(id)) {
        commit.final_files.push_back({"BepInEx/vortelin-digests.json",
                                      digests_text_without(folder, id),
                                      FinalFile::OnFailure::RemoveOld,
                                      {},
                                      {}});
    }
    install->retire(std::move(plan->files));
    if (auto placed = install->place(control, std::move(commit)); !placed)
        return Failure(std::move(placed.error()));
    if (auto committed = install->commit(control); !committed) return Failure(std::move(committed.error()));
    return removal;
}

}  // namespace vortelin
