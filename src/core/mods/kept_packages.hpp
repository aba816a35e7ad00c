#pragma once

// The verified package of each installed mod's version, and of the version it was updated from,
// kept in the download cache's folder so that an update can be undone ("Roll back to <version>").
// A kept package is a file "kept-<key>.part", so the cache's bounds (age and size) apply to it as to
// any download; what each is lies in "kept-packages.list" beside them:
//   {"<mod id>": {"installed": {"version": "2.0", "sha256": "...", "file": "mods/x-2.0.zip",
//                               "name": "kept-<key>.part"}, "previous": {...}}}
// Nothing in the folder is trusted: a kept package is checked against its digest as it is copied
// into the install, and the community's signed list applies to it as to any package.

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "support/outcome.hpp"

namespace vortelin {

struct KeptPackage {
    std::string version;
    std::string sha256;  // lowercase hex, as the install verified it
    std::string file;    // the package's path below the server, as the catalog spells it
    std::string name;    // the kept file's name in the cache folder
    friend bool operator==(const KeptPackage&, const KeptPackage&) = default;
};

struct KeptVersions {
    std::optional<KeptPackage> installed;
    std::optional<KeptPackage> previous;  // the version the installed one was updated from
};
using KeptPackages = std::map<std::string, KeptVersions>;  // by mod id

std::filesystem::path kept_packages_path(const std::filesystem::path& cache);

// Never fails: a missing or unreadable list, or entries not of this form (a name that is not a
// plain "kept-" file of the folder), read as nothing kept.
KeptPackages read_kept_packages(const std::filesystem::path& cache);

// Copies a verified package into the cache folder under the name it is kept as, before the install
// commits: after that the install's own copy goes. The name; a failure keeps nothing.
Outcome<std::string> copy_for_keeping(const std::filesystem::path& cache, const std::string& id,
                                      const KeptPackage& package, const std::filesystem::path& source);

// Once the install of id committed: package is its installed version now. An update keeps the
// version it came from as the one to roll back to; a roll back keeps none; kept files no entry
// names any more go.
void remember_kept_package(const std::filesystem::path& cache, const std::string& id,
                           const KeptPackage& package, bool rolled_back);

// The version id can be rolled back to: the one its installed version (as the versions file says)
// was updated from, when that package is still in the folder. None otherwise.
std::optional<KeptPackage> roll_back_package(const std::filesystem::path& cache, const KeptPackages& kept,
                                             const std::string& id,
                                             const std::optional<std::string>& installed_version);

}  // namespace vortelin
