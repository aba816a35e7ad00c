#include "mods/set_job.hpp"

#include <future>
#include <map>
#include <nlohmann/json.hpp>

#include "archive/entry_path.hpp"
#include "game/region_config.hpp"
#include "install/flush_files.hpp"
#include "install/staged_install.hpp"
#include "mods/file_digests.hpp"
#include "mods/installed_record.hpp"
#include "mods/kept_packages.hpp"
#include "mods/loader_switch.hpp"
#include "mods/mod_versions.hpp"
#include "mods/old_files.hpp"
#include "mods/plugins.hpp"
#include "mods/set_plan.hpp"
#include "platform/utf8_path.hpp"
#include "support/files.hpp"
#include "support/json_text.hpp"
#include "support/text.hpp"

namespace vortelin {
namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

// One mod package of the job, with where it comes from.
struct SetPackage {
    CatalogMod mod;
    PackageSource source;
    bool update = false;
};

// Every package of the plan, each checked against the signed list before anything is downloaded.
Outcome<std::vector<SetPackage>> packages_of(const std::string& base_url, const SetJob& job,
                                             const SetPlan& plan) {
    std::vector<SetPackage> packages;
    const auto add = [&](const CatalogMod& mod, bool update) -> Outcome<void> {
        const auto url =
            job.token ? base_url + "/download/" + mod.id + "?token=" + *job.token : base_url + "/" + mod.file;
        SetPackage package{
            mod, PackageSource{url, mod.sha256, mod.name.empty() ? mod.id : mod.name, job.download_cache},
            update};
        if (job.signed_targets) {
            auto entry =
                signed_target(*job.signed_targets, mod.file, package.source.sha256, package.source.label);
            if (!entry) return Failure(std::move(entry.error()));
            package.source.sha256 = entry->sha256;
            package.source.size = entry->size;
        }
        packages.push_back(std::move(package));
        return {};
    };
    for (const auto& mod : plan.to_install) {
        if (auto added = add(mod, false); !added) return Failure(std::move(added.error()));
    }
    for (const auto& update : plan.to_update) {
        if (auto added = add(update.mod, true); !added) return Failure(std::move(added.error()));
    }
    return packages;
}

Outcome<SetPlan> plan_here(const SetJob& job, const fs::path& folder) {
    auto plan = plan_set(job.set, job.catalog, read_folder_state(folder, job.game_server_address));
    if (!plan.cannot_have.empty()) return Failure(plan.cannot_have.front());
    return plan;
}

std::map<std::string, FileDigest> written_digests(const UnpackedPackage& package) {
    std::map<std::string, FileDigest> digests;
    for (std::size_t i = 0; i < package.names.size() && i < package.digests.size(); ++i)
        digests[package.names[i]] = FileDigest{package.digests[i].sha256, package.digests[i].size};
    return digests;
}

// The old files the step takes away: an updated mod's files its new package does not bring, and
// (when asked) the files of the mods that leave, each unless a mod of the record after the step
// still claims it.
std::vector<std::string> files_to_retire(const json& record,
                                         const std::map<std::string, std::vector<std::string>>& placed,
                                         const std::vector<std::string>& gone) {
    json after = record.is_object() ? record : json::object();
    for (const auto& id : gone) after.erase(id);
    for (const auto& [id, names] : placed) after[id] = names;
    std::vector<std::string> retired;
    std::set<std::string> seen;
    const auto take = [&](const std::string& id, const std::vector<std::string>& new_names) {
        if (!record.is_object() || !record.contains(id)) return;
        auto judged = after;
        judged[id] = record[id];
        for (auto& name : files_left_behind(judged, id, new_names)) {
            const auto landing = landing_name(name);
            if (landing && seen.insert(*landing).second) retired.push_back(std::move(name));
        }
    };
    for (const auto& [id, names] : placed) take(id, names);
    for (const auto& id : gone) take(id, {});
    return retired;
}

// Each package's files pushed onto the disk while the next one downloads, so the move step's own
// flush finds little left to wait for. A failure or a cancel of the job stops and waits for them.
class EarlyFlushes {
  public:
    EarlyFlushes() = default;
    EarlyFlushes(const EarlyFlushes&) = delete;
    EarlyFlushes& operator=(const EarlyFlushes&) = delete;
    ~EarlyFlushes() {
        control_.cancel();
        for (auto& flush : running_) flush.wait();
    }

    void start(const fs::path& folder, const StagedInstall& install, const UnpackedPackage& package,
               const std::string& label) {
        std::vector<FileToFlush> files;
        for (const auto& relative : package.files) {
            if (auto path = install.staged_file(relative)) files.push_back({std::move(*path), relative});
        }
        running_.push_back(std::async(std::launch::async, [this, folder, files = std::move(files), label] {
            return flush_files(folder, files, label, &control_);
        }));
    }

    // Whether they all reached the disk; a failure here is only an early one: the move step flushes again.
    void finish() {
        for (auto& flush : running_) (void)flush.get();
        running_.clear();
    }

  private:
    JobControl control_;
    std::vector<std::future<Outcome<void>>> running_;
};

std::string detail_text(const SetJobDone& done) {
    std::string text;
    const auto add = [&text](std::string part) {
        if (!text.empty()) text += ", ";
        text += part;
    };
    if (done.region_installed) add("region installed");
    if (done.installed > 0) add(std::to_string(done.installed) + " installed");
    if (done.updated > 0) add(std::to_string(done.updated) + " updated");
    if (done.removed > 0) add(std::to_string(done.removed) + " removed");
    return text.empty() ? std::string("already matched the set") : text;
}

// The region as the Region tab installs it (its plugins for the set's game version, and the entry
// in the region plugin's config with a backup of the text before), staged into the install: its
// files go in with the mods' in the one move step.
class StagedRegion {
  public:
    static Outcome<StagedRegion> fetch(const std::string& base_url, const SetJob& job, StagedInstall& install,
                                       const StreamOptions& options) {
        const auto* signed_list = job.signed_targets ? &*job.signed_targets : nullptr;
        auto plugins = published_plugins(base_url, job.set.game_version, options, signed_list);
        if (!plugins) return Failure(std::move(plugins.error()));
        if (plugins->empty()) return Failure("no plugins published for " + job.set.game_version);
        StagedRegion region;
        for (const auto& plugin : *plugins) {
            const auto landing = plugin_landing(plugin.file);
            if (!landing) continue;
            const auto file = install.scratch("plugin-" + std::to_string(region.files_.size()));
            if (auto fetched = download_plugin(base_url, plugin, file, options); !fetched)
                return Failure(fetched.error());
            region.files_.emplace_back(*landing, file);
        }
        // Read under the folder's lock, which the install holds to its commit.
        auto edit = plan_region_edit(job.folder, RegionChange{version_from_text(job.set.game_version), true,
                                                              job.game_server_address, job.clock_seconds});
        if (!edit) return Failure(std::move(edit.error()));
        const auto folder = path_from_utf8(job.folder);
        for (const auto& [path, text] :
             {std::pair{edit->config, &edit->after}, std::pair{edit->backup, &edit->before}}) {
            const auto relative = path.lexically_relative(folder).generic_u8string();
            const auto file = install.scratch("region-" + std::to_string(region.files_.size()));
            if (auto written = write_file(file, std::string_view(*text)); !written)
                return Failure("could not stage the region: " + naming(file, written.error()));
            region.files_.emplace_back(std::string(relative.begin(), relative.end()), file);
        }
        return region;
    }

    // Last, so the region's files are the ones placed where a mod's package has the same name.
    Outcome<void> add_to(StagedInstall& install) const {
        for (const auto& [relative, file] : files_) {
            if (auto added = install.add_file(relative, file); !added) return added;
        }
        return {};
    }

  private:
    std::vector<std::pair<std::string, fs::path>> files_;  // where it lands, where it waits
};

}  // namespace

Outcome<SetJobDone> run_set_job(const std::string& base_url, const SetJob& job, JobControl& control,
                                const TransferLimits& limits, const ConfigFolder& config) {
    const auto folder = path_from_utf8(job.folder);
    control.begin(JobStage::Checking, job.set.name);
    auto plan = plan_here(job, folder);
    if (!plan) return Failure(std::move(plan.error()));
    // Every package is checked against the signed list before anything is downloaded.
    auto packages = packages_of(base_url, job, *plan);
    if (!packages) return Failure(std::move(packages.error()));

    SetJobDone done;
    done.text = ready_for_text(job.set.name);
    const bool removing = job.remove_extras && !plan->not_in_set.empty();
    if (packages->empty() && !removing && !plan->region) {
        done.detail = detail_text(done);
        return done;
    }

    const StreamOptions options{limits, &control};
    auto install = StagedInstall::begin(folder, config, &control);
    if (!install) return Failure(std::move(install.error()));
    // Planned again under the folder's lock: what another launcher did meanwhile counts.
    plan = plan_here(job, folder);
    if (!plan) return Failure(std::move(plan.error()));
    packages = packages_of(base_url, job, *plan);
    if (!packages) return Failure(std::move(packages.error()));
    if (packages->empty() && !plan->region && !(job.remove_extras && !plan->not_in_set.empty())) {
        done.detail = detail_text(done);
        return done;
    }
    const unsigned region_steps = plan->region ? 1 : 0;
    const auto steps = region_steps + static_cast<unsigned>(packages->size());

    std::optional<StagedRegion> region;
    if (plan->region) {
        control.package(1, steps);
        auto fetched = StagedRegion::fetch(base_url, job, *install, options);
        if (!fetched) return Failure(std::move(fetched.error()));
        region = std::move(*fetched);
    }
    EarlyFlushes flushes;
    std::map<std::string, std::vector<std::string>> placed;
    std::vector<std::pair<std::string, std::map<std::string, FileDigest>>> digests;
    std::vector<std::pair<std::string, KeptPackage>> kept;
    for (std::size_t i = 0; i < packages->size(); ++i) {
        const auto& package = (*packages)[i];
        control.package(region_steps + static_cast<unsigned>(i) + 1, steps);
        auto unpacked = install->add_package(package.source, options);
        if (!unpacked) return Failure(std::move(unpacked.error()));
        flushes.start(folder, *install, *unpacked, package.source.label);
        placed[package.mod.id] = unpacked->names;
        digests.emplace_back(package.mod.id, written_digests(*unpacked));
        // The verified package is kept for a later roll back, as a single install keeps it.
        if (job.download_cache && !package.source.sha256.empty()) {
            KeptPackage keep{package.mod.version, package.source.sha256, package.mod.file, {}};
            if (auto name =
                    copy_for_keeping(*job.download_cache, package.mod.id, keep, install->last_package())) {
                keep.name = std::move(*name);
                kept.emplace_back(package.mod.id, std::move(keep));
            }
        }
        (package.update ? done.updated : done.installed) += 1;
    }
    control.package(0, 0);
    if (region) {
        if (auto added = region->add_to(*install); !added) return Failure(std::move(added.error()));
    }

    std::vector<std::string> gone;
    if (job.remove_extras) {
        for (const auto& extra : plan->not_in_set) {
            // As Remove does it: a file in whose place a folder or a link stands stays recorded under
            // the mod, which keeps its version; its other files go.
            auto removal = plan_mod_removal(extra.id, folder);
            if (removal && !removal->stays.complete()) {
                auto left = parse_json(removal->record);
                if (left && left->is_object() && left->contains(extra.id)) {
                    placed[extra.id] = (*left)[extra.id].get<std::vector<std::string>>();
                    done.notes.push_back(extra.name + ": " +
                                         counted(removal->stays.not_removed, "file", "files") +
                                         " could not be removed (" + removal->stays.first_failure + ")");
                    continue;
                }
            }
            gone.push_back(extra.id);
        }
    }
    done.removed = gone.size();
    // Read under the lock, so no other launcher changes them before the commit writes them.
    install->retire(files_to_retire(read_installed_record(folder), placed, gone));

    Commit commit{job.set.name, {}};
    auto record = record_final_file(folder, placed, gone);
    if (!record) return Failure(std::move(record.error()));
    commit.final_files.push_back(std::move(*record));
    auto versions = read_mod_versions(folder);
    for (const auto& id : gone) versions.erase(id);
    for (const auto& package : *packages) versions[package.mod.id] = package.mod.version;
    commit.final_files.push_back({"BepInEx/vortelin-versions.json",
                                  to_pretty_json(json(versions)),
                                  FinalFile::OnFailure::Ignore,
                                  {},
                                  {}});
    auto book = read_digests(folder);
    for (const auto& id : gone) book.erase(id);
    for (const auto& [id, files] : digests) book.erase(id);
    std::uint64_t top = 0;
    for (const auto& [id, entry] : book) top = std::max(top, entry.order);
    // In install order: of two packages bringing one file, the later one's copy is in place.
    for (auto& [id, files] : digests) book[id] = ModDigests{++top, std::move(files)};
    commit.final_files.push_back(
        {"BepInEx/vortelin-digests.json", digests_text(book), FinalFile::OnFailure::RemoveOld, {}, {}});

    if (auto moved = install->place(&control, std::move(commit)); !moved)
        return Failure(std::move(moved.error()));
    if (auto committed = install->commit(&control); !committed) return Failure(std::move(committed.error()));
    done.region_installed = region.has_value();
    for (const auto& [id, package] : kept) remember_kept_package(*job.download_cache, id, package, false);
    // While the player has the mods off, they stay off (a package may bring the loader back).
    (void)keep_mods_off(folder);
    const auto& recovered = install->recovery_notes();
    done.notes.insert(done.notes.end(), recovered.begin(), recovered.end());
    if (install->cache_failure()) done.notes.push_back(*install->cache_failure());
    done.detail = detail_text(done);
    return done;
}

}  // namespace vortelin
