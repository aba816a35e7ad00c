#pragma once

// "Get ready": one job that brings a game folder to a set, in one staged, journaled install holding
// the folder's lock: the region's plugins and its config entry (when the set needs the region and the
// folder lacks it: the Region tab's plugins and edit, with the config's backup), every missing mod's
// and every outdated mod's package downloaded, verified and unpacked, the old versions' files (and,
// when asked, the files of the mods not in the set) retired, then one move step and one commit writing
// the record, the versions and the digests. A failure or a cancel before the move step leaves the
// folder as it was; a kill is finished or undone by the next job or start: the folder is as before
// or as after, the region included.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "mods/signed_targets.hpp"
#include "server/catalog.hpp"
#include "server/http_client.hpp"
#include "server/mod_sets.hpp"
#include "store/store.hpp"
#include "support/outcome.hpp"
#include "tasks/job_control.hpp"

namespace vortelin {

struct SetJob {
    ModSet set;
    std::vector<CatalogMod> catalog;  // the player's catalog's mods: the packages come from it
    std::string folder;               // the trimmed game folder
    std::optional<std::string> token;
    bool remove_extras = false;       // "also remove mods not in the set"
    std::string game_server_address;  // the region entry's address
    std::int64_t clock_seconds = 0;   // names the region config's backup
    // Where package downloads wait between attempts; none: they start over each time.
    std::optional<std::filesystem::path> download_cache;
    // The community's verified list: every package and plugin must be in it with its signed digest
    // and size (checked before anything is downloaded). None: the catalog's digests decide.
    std::optional<SignedTargets> signed_targets;
};

struct SetJobDone {
    std::string text;  // ready_for_text(set): "Ready for <set>"
    // "region installed, 2 installed, 1 updated, 1 removed" (parts that are 0 left out), and
    // "already matched the set" when there was nothing to do.
    std::string detail;
    bool region_installed = false;
    std::size_t installed = 0;
    std::size_t updated = 0;
    std::size_t removed = 0;
    std::vector<std::string> notes;  // what the recovery before the job did
};

// The job's body, on a worker. It plans again from the folder as it is under the lock: a set that
// cannot be had there fails with the plan's first cannot_have text before anything changes.
// Progress: control.package(n, of) numbers the region (1 step, its plugins) and each mod package
// across the whole job; each step reports its own stage and bytes. A cancel is honoured until the
// move step begins.
Outcome<SetJobDone> run_set_job(const std::string& base_url, const SetJob& job, JobControl& control,
                                const TransferLimits& limits = {}, const ConfigFolder& config = {});

}  // namespace vortelin
