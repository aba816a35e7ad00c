#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "install/staged_install.hpp"
#include "mods/install_times.hpp"
#include "mods/signed_targets.hpp"
#include "server/catalog.hpp"
#include "server/http_client.hpp"
#include "store/store.hpp"
#include "support/outcome.hpp"
#include "tasks/job_control.hpp"

namespace vortelin {

// What a mod row's button asks the mod worker to do.
struct ModJob {
    CatalogMod mod;
    std::optional<CatalogGame> game;  // only for "Install + game"
    std::string folder;               // the trimmed game folder
    std::optional<std::string> token;
    bool remove = false;
    // Installs the catalog's version over the installed one: the old version's files that the new
    // package does not bring go in the same move step.
    bool update = false;
    // Puts the installed version's files back as the package has them ("Repair"): the player's
    // settings that are there and the files later mods placed over the mod's stay as they are.
    bool repair = false;
    // Installs the version the installed one was updated from, from its package kept in
    // download_cache ("Roll back to <version>").
    bool roll_back = false;
    // Where package downloads wait between attempts; none: they start over each time.
    std::optional<std::filesystem::path> download_cache;
    // The community's verified list of what it signed: an install then takes only the packages it
    // names, with their signed digest and size. None: the catalog's digests decide (a build that
    // trusts no keys).
    std::optional<SignedTargets> signed_targets;
    // When the job was asked for, in seconds since the Unix epoch: the install time it keeps for
    // the mod. 0: the system's clock when the install commits.
    std::int64_t asked_at = 0;
};

struct ModInstalled {
    std::vector<std::string> files;         // game files first, then the mod's
    std::string folder;                     // where they went: the game folder, or the game copy's folder
    std::optional<std::string> updated_to;  // an update: the version it brought
    std::size_t skipped = 0;                // entries of the packages left out (see UnpackedPackage)
    bool repaired = false;
    std::size_t left_alone = 0;                 // a repair: files it did not put back
    std::vector<std::string> kept_settings;     // a repair: the player's settings among them
    std::vector<std::string> notes;             // what the recovery before the job did
    std::vector<std::string> skipped_names;     // the first few entries left out
    std::optional<std::string> rolled_back_to;  // a roll back: the version it put back
};
struct ModRemoved {
    std::string text;      // "N files removed", and the files that could not be
    bool complete = true;  // false: some files stay, still recorded under the mod
};
using ModJobDone = std::variant<ModInstalled, ModRemoved>;

std::string package_folder_name(std::string_view game_version, std::string_view mod_name,
                                std::string_view mod_version);

// An install once the packages' addresses are known.
struct PackageInstall {
    std::filesystem::path target;
    std::optional<PackageSource> game;
    PackageSource mod;
    std::string id;
    // The catalog version the versions file remembers for id; none: the file is left alone.
    std::optional<std::string> version;
    // The files recorded for id that the new package does not bring (and no other mod claims) are
    // taken away in the move step.
    bool replace_old = false;
    // Where the note that a job is changing target goes (see jobs_in_flight.hpp); none: no note.
    ConfigFolder config;
    // A repair (see ModJob::repair): the mod keeps its place among the mods that placed a file.
    bool repair = false;
    // Keeps the verified mod package there once the install committed, as the installed version
    // (the catalog's file names it); none: nothing is kept.
    std::optional<std::filesystem::path> keep_in;
    std::string catalog_file;
    bool roll_back = false;  // the install puts back a kept version
    // Kept as the mod's last change in the install times file; none: its entry is left alone.
    std::optional<InstallTime> changed;
};
struct PackagesInstalled {
    std::vector<std::string> files;          // the game's files, then the mod's
    std::size_t skipped = 0;                 // entries of both packages left out
    std::size_t left_alone = 0;              // a repair: files of the mod it did not put back
    std::vector<std::string> kept_settings;  // a repair: the player's settings among them
    std::vector<std::string> notes;          // what the recovery before the job did
    std::vector<std::string> skipped_names;  // the first few entries left out
};

// The status text of a finished mod install, update or repair, as the window shows it.
std::string installed_text(const std::string& name, const ModInstalled& installed);

// The install as the mod job runs it (and the benchmark): holding target's lock, downloads,
// verifies and unpacks the game package (if any) and the mod package into a staging folder inside
// target, moves the files into place and records the mod's files under id, with their digests. A failure or a
// cancel before the move step leaves target as it was; a failure of the record after it puts target back too.
Outcome<PackagesInstalled> install_packages(const PackageInstall& install, JobControl& control,
                                            const TransferLimits& limits = {});

// The mod job's install (or update): the packages come from the community server, the game copy
// goes into a subfolder named after the game version and the mod. A failure or a cancel before the
// move step leaves the folder as it was; a failure of the record after it puts the folder back
// too. The catalog version is remembered for the folder the files went to.
Outcome<ModInstalled> install_mod(const std::string& base_url, const ModJob& job, JobControl& control,
                                  const TransferLimits& limits = {}, const ConfigFolder& config = {});

// The mod worker's body: a removal or an install, as the job says. Both hold the folder's lock.
Outcome<ModJobDone> run_mod_job(const std::string& base_url, const ModJob& job, JobControl& control,
                                const TransferLimits& limits = {}, const ConfigFolder& config = {});

}  // namespace vortelin
