#include "mods/mod_job.hpp"

#include <chrono>
#include <map>
#include <nlohmann/json.hpp>

#include "archive/entry_path.hpp"
#include "install/recovery.hpp"
#include "mods/file_check.hpp"
#include "mods/file_digests.hpp"
#include "mods/install_times.hpp"
#include "mods/installed_record.hpp"
#include "mods/kept_packages.hpp"
#include "mods/loader_switch.hpp"
#include "mods/mod_removal.hpp"
#include "mods/mod_versions.hpp"
#include "mods/old_files.hpp"
#include "net/download.hpp"
#include "support/files.hpp"
#include "support/text.hpp"

namespace vortelin {
namespace fs = std::filesystem;

std::string package_folder_name(std::string_view game_version, std::string_view mod_name,
                                std::string_view mod_version) {
    std::string joined;
    joined.append(game_version).append("-").append(mod_name).append("-").append(mod_version);
    return sanitize_name(joined);
}

namespace {

std::int64_t seconds_now() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// What each file of the mod's package holds, as the unpack wrote it.
std::map<std::string, FileDigest> written_digests(const UnpackedPackage& package) {
    std::map<std::string, FileDigest> digests;
    for (std::size_t i = 0; i < package.names.size() && i < package.digests.size(); ++i)
        digests[package.names[i]] = FileDigest{package.digests[i].sha256, package.digests[i].size};
    return digests;
}

// With a signed list, a package installs only as the community signed it: checked before anything
// is downloaded or the folder is touched.
Outcome<void> take_signed(const std::optional<SignedTargets>& list, std::string_view path,
                          PackageSource& package) {
    if (!list) return {};
    auto entry = signed_target(*list, path, package.sha256, package.label);
    if (!entry) return Failure(std::move(entry.error()));
    package.sha256 = entry->sha256;
    package.size = entry->size;
    return {};
}

// A repair leaves the player's settings that are there, and the files that mods placed later.
std::vector<std::string> files_to_leave(const std::filesystem::path& target, const std::string& id,
                                        const std::vector<std::string>& names, const DigestBook& digests,
                                        std::vector<std::string>& kept_settings) {
    const auto later = placed_later(read_installed_record(target), digests, id);
    std::vector<std::string> leave;
    for (const auto& name : names) {
        const auto components = components_inside(name);
        const auto path = components ? join_inside(target, *components) : std::nullopt;
        if (!path) continue;
        if (is_player_setting(name) && file_exists(*path)) {
            kept_settings.push_back(name);
            leave.push_back(name);
        } else if (const auto landing = landing_name(name); landing && later.contains(*landing)) {
            leave.push_back(name);
        }
    }
    return leave;
}

// The kept package a roll back installs: the version the installed one was updated from.
Outcome<KeptPackage> kept_to_roll_back(const ModJob& job, const fs::path& target) {
    std::optional<KeptPackage> kept;
    if (job.download_cache) {
        const auto versions = read_mod_versions(target);
        const auto installed = versions.find(job.mod.id);
        kept = roll_back_package(
            *job.download_cache, read_kept_packages(*job.download_cache), job.mod.id,
            installed == versions.end() ? std::nullopt : std::optional<std::string>(installed->second));
    }
    if (!kept) return Failure(job.mod.name + ": no earlier version is kept to roll back to");
    return *kept;
}

std::string installed_text_alone(const std::string& name, const ModInstalled& installed) {
    auto files = counted(installed.files.size(), "file", "files");
    if (installed.skipped > 0) {
        files += " (" + std::to_string(installed.skipped) + " skipped: names this system cannot hold";
        // The archive's own spelling, with anything that is not a plain printable character shown as
        // "?": a name made to confuse the line cannot.
        for (std::size_t i = 0; i < installed.skipped_names.size(); ++i) {
            auto shown = installed.skipped_names[i];
            const bool utf8 = is_valid_utf8(shown);
            for (auto& c : shown) {
                const auto byte = static_cast<unsigned char>(c);
                if (byte < 0x20 || byte == 0x7f || (!utf8 && byte >= 0x80)) c = '?';
            }
            files += (i == 0 ? ": " : ", ") + shown;
        }
        if (installed.skipped > installed.skipped_names.size() && !installed.skipped_names.empty())
            files += " and " + std::to_string(installed.skipped - installed.skipped_names.size()) + " more";
        files += ")";
    }
    if (installed.repaired) {
        auto text = name + " repaired - " +
                    counted(installed.files.size() - installed.left_alone, "file", "files") + " put back";
        if (installed.kept_settings.empty()) return text;
        text += "; your settings were left as they are: ";
        for (std::size_t i = 0; i < installed.kept_settings.size(); ++i) {
            if (i > 0) text += ", ";
            text += installed.kept_settings[i];
        }
        return text;
    }
    if (installed.rolled_back_to)
        return name + " rolled back to " + *installed.rolled_back_to + " - " + files;
    if (installed.updated_to) return name + " updated to " + *installed.updated_to + " - " + files;
    return name + " installed - " + files;
}

}  // namespace

std::string installed_text(const std::string& name, const ModInstalled& installed) {
    return with_notes(installed_text_alone(name, installed), installed.notes);
}

Outcome<PackagesInstalled> install_packages(const PackageInstall& job, JobControl& control,
                                            const TransferLimits& limits) {
    const StreamOptions options{limits, &control};
    auto install = StagedInstall::begin(job.target, job.config, &control);
    if (!install) return Failure(std::move(install.error()));

    PackagesInstalled installed;
    if (job.game) {
        // Each package is downloaded and unpacked in turn (its archive's room is free again for the
        // next): the line says which of the two it is, so Downloading after Unpacking reads as the next.
        control.package(1, 2);
        auto game_files = install->add_package(*job.game, options);
        if (!game_files) return Failure(std::move(game_files.error()));
        if (!install->holds_file("Among Us.exe"))
            return Failure(job.game->label + " package has no Among Us.exe");
        installed.files = std::move(game_files->names);
        installed.skipped = game_files->skipped;
        installed.skipped_names = game_files->skipped_names;
    }
    if (job.game) control.package(2, 2);
    auto mod_files = install->add_package(job.mod, options);
    if (!mod_files) return Failure(std::move(mod_files.error()));
    control.package(0, 0);

    // Copied now: once the install commits, its own copy of the package goes.
    std::optional<KeptPackage> kept;
    if (job.keep_in && job.version && !job.mod.sha256.empty()) {
        KeptPackage package{*job.version, job.mod.sha256, job.catalog_file, {}};
        if (auto name = copy_for_keeping(*job.keep_in, job.id, package, install->last_package())) {
            package.name = std::move(*name);
            kept = std::move(package);
        }
    }
    // Read under the folder's lock, so no other launcher changes them before the commit writes them.
    if (job.replace_old) {
        install->retire(files_left_behind(read_installed_record(job.target), job.id, mod_files->names));
    }
    const auto label = job.mod.label.empty() ? job.id : job.mod.label;
    const auto book = read_digests(job.target);
    std::optional<std::uint64_t> order;
    if (job.repair) {
        if (const auto entry = book.find(job.id); entry != book.end()) order = entry->second.order;
        auto leave = files_to_leave(job.target, job.id, mod_files->names, book, installed.kept_settings);
        installed.left_alone = leave.size();
        install->leave_out(std::move(leave));
    }
    // The new digests are written with the record when the move step commits: a step cut off half
    // way is finished or undone with them, so the digests always describe the files in place.
    Commit commit{label, {}};
    auto record = record_final_file(job.target, job.id, mod_files->names);
    if (!record) return Failure(std::move(record.error()));
    commit.final_files.push_back(std::move(*record));
    // As the install always did: a versions file that cannot be written fails nothing. Nor do the
    // digests: when they cannot be written, the old ones go, so the mods are only not checkable
    // rather than compared with files they no longer describe.
    if (job.version) {
        commit.final_files.push_back({"BepInEx/vortelin-versions.json",
                                      versions_text_with(job.target, job.id, *job.version),
                                      FinalFile::OnFailure::Ignore,
                                      {},
                                      {}});
    }
    if (job.changed) {
        commit.final_files.push_back({"BepInEx/vortelin-install-times.json",
                                      install_times_text_with(job.target, job.id, *job.changed),
                                      FinalFile::OnFailure::Ignore,
                                      {},
                                      {}});
    }
    commit.final_files.push_back({"BepInEx/vortelin-digests.json",
                                  digests_text_with(job.target, job.id, written_digests(*mod_files), order),
                                  FinalFile::OnFailure::RemoveOld,
                                  {},
                                  {}});
    // The record is written once the files are in place: a mod is never recorded with files that
    // are not there, and when the record cannot be written the files go back out, so none are left
    // unrecorded either.
    if (auto placed = install->place(&control, std::move(commit)); !placed)
        return Failure(std::move(placed.error()));
    if (auto committed = install->commit(&control); !committed) return Failure(std::move(committed.error()));
    if (kept) remember_kept_package(*job.keep_in, job.id, *kept, job.roll_back);
    // Files just placed may have switched the mod loader back on (a package that brings the
    // loader): while the player has the mods off, they stay off. It fails nothing: the window
    // settles it when it next looks at the folder, as it does after a recovery.
    (void)keep_mods_off(job.target);
    installed.notes = install->recovery_notes();
    installed.files.insert(installed.files.end(), std::make_move_iterator(mod_files->names.begin()),
                           std::make_move_iterator(mod_files->names.end()));
    installed.skipped += mod_files->skipped;
    installed.skipped_names.insert(installed.skipped_names.end(), mod_files->skipped_names.begin(),
                                   mod_files->skipped_names.end());
    // Said once for the job, however many of its packages went without the cache.
    if (install->cache_failure()) installed.notes.push_back(*install->cache_failure());
    return installed;
}

Outcome<ModInstalled> install_mod(const std::string& base_url, const ModJob& job, JobControl& control,
                                  const TransferLimits& limits, const ConfigFolder& config) {
    auto target = path_from_utf8(job.folder);
    std::optional<PackageSource> game;
    if (job.game) {
        // The name is sanitized, so it is one plain component: it cannot leave the folder.
        target /= path_from_utf8(package_folder_name(job.game->version, job.mod.name, job.mod.version));
        game = PackageSource{base_url + "/" + job.game->file, job.game->sha256,
                             "Among Us " + job.game->version, job.download_cache};
        if (auto signed_game = take_signed(job.signed_targets, job.game->file, *game); !signed_game)
            return Failure(std::move(signed_game.error()));
    }
    const auto& mod = job.mod;
    const auto url =
        job.token ? base_url + "/download/" + mod.id + "?token=" + *job.token : base_url + "/" + mod.file;
    PackageSource mod_package{url, mod.sha256, mod.name, job.download_cache};
    auto version = mod.version;
    auto file = mod.file;
    if (job.roll_back) {
        auto kept = kept_to_roll_back(job, target);
        if (!kept) return Failure(std::move(kept.error()));
        version = kept->version;
        file = kept->file;
        mod_package = PackageSource{{}, kept->sha256, mod.name + " " + kept->version + " (kept package)"};
        mod_package.local_file = *job.download_cache / path_from_utf8(kept->name);
    }
    if (auto signed_mod = take_signed(job.signed_targets, file, mod_package); !signed_mod)
        return Failure(std::move(signed_mod.error()));
    PackageInstall install{.target = target,
                           .game = game,
                           .mod = std::move(mod_package),
                           .id = mod.id,
                           .version = version,
                           .replace_old = job.update || job.roll_back,
                           .config = config,
                           .repair = job.repair};
    // A game copy's folder is not the one its row's versions describe.
    if (!job.game) install.keep_in = job.download_cache;
    install.catalog_file = file;
    install.roll_back = job.roll_back;
    // A repair puts back the version that is there: the mod's last change stays the one it was.
    if (!job.repair) {
        const auto change = job.roll_back ? InstallChange::RolledBack
                            : job.update  ? InstallChange::Updated
                                          : InstallChange::Installed;
        install.changed = InstallTime{job.asked_at > 0 ? job.asked_at : seconds_now(), change};
    }
    auto placed = install_packages(install, control, limits);
    if (!placed) return Failure(std::move(placed.error()));
    ModInstalled installed{std::move(placed->files), utf8_from_path(target), std::nullopt, placed->skipped};
    installed.skipped_names = std::move(placed->skipped_names);
    if (job.update) installed.updated_to = mod.version;
    if (job.roll_back) installed.rolled_back_to = version;
    installed.repaired = job.repair;
    installed.left_alone = placed->left_alone;
    installed.kept_settings = std::move(placed->kept_settings);
    installed.notes = std::move(placed->notes);
    return installed;
}

Outcome<ModJobDone> run_mod_job(const std::string& base_url, const ModJob& job, JobControl& control,
                                const TransferLimits& limits, const ConfigFolder& config) {
    if (job.remove) {
        control.begin(JobStage::Removing, job.mod.name);
        // Deleting the player's files: one move step, which closing the window waits for.
        std::vector<std::string> notes;
        auto removed = remove_mod(job.mod.id, path_from_utf8(job.folder), config, &control, &notes);
        if (!removed) return Failure(std::move(removed.error()));
        return ModRemoved{with_notes(removal_text(*removed), notes), removed->complete()};
    }
    auto installed = install_mod(base_url, job, control, limits, config);
    if (!installed) return Failure(std::move(installed.error()));
    return std::move(*installed);
}

}  // namespace vortelin
