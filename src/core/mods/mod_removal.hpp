#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "mods/installed_record.hpp"
#include "store/store.hpp"
#include "support/outcome.hpp"
#include "tasks/job_control.hpp"

namespace vortelin {

// Removes a mod from a folder as one move step of the install engine, holding the folder's lock:
// its recorded files that no other mod claims go (kept aside in a staging folder until the commit),
// and with the commit its entries in the record, the versions file and the file digests. A job cut
// off half way is finished or undone by the next job or start, so the folder is always either as
// before or as after. A file that cannot be moved away leaves everything as it was, and the
// failure names it. Files in whose place a folder or a link stands stay recorded under the mod (see
// plan_mod_removal), and the mod keeps its version then. notes, when given, gets what the recovery
// before the removal did.
Outcome<ModRemoval> remove_mod(const std::string& id, const std::filesystem::path& folder,
                               const ConfigFolder& config = {}, JobControl* control = nullptr,
                               std::vector<std::string>* notes = nullptr);

}  // namespace vortelin
