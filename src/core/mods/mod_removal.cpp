#include "mods/mod_removal.hpp"

#include "install/staged_install.hpp"
#include "mods/file_digests.hpp"
#include "mods/mod_versions.hpp"
#include "support/files.hpp"

namespace vortelin {
namespace fs = std::filesystem;

Outcome<ModRemoval> remove_mod(const std::string& id, const fs::path& folder, const ConfigFolder& config,
                               JobControl* control) {
    // A folder that is not there holds no mod; a removal makes none.
    if (!folder_exists(folder)) return Failure(id + " is not in the register");
    // Decided under the lock, after the recovery of what ended jobs left: either may change the record.
    auto install = StagedInstall::begin(folder, config, control);
    if (!install) return Failure(std::move(install.error()));
    auto plan = plan_mod_removal(id, folder);
    if (!plan) return Failure(std::move(plan.error()));
    ModRemoval removal = plan->stays;
    removal.removed = plan->files.size();
    Commit commit{id, std::move(plan->record), std::nullopt, digests_text_without(folder, id)};
    // A mod that keeps files stays installed, with its version.
    if (removal.complete()) commit.versions = versions_text_without(folder, id);
    install->retire(std::move(plan->files));
    if (auto placed = install->place(control, std::move(commit)); !placed)
        return Failure(std::move(placed.error()));
    if (auto committed = install->commit(control); !committed) return Failure(std::move(committed.error()));
    return removal;
}

}  // namespace vortelin
