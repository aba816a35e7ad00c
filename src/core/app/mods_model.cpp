#include "app/mods_model.hpp"

#include <algorithm>
#include <utility>

#include "install/jobs_in_flight.hpp"
#include "install/recovery.hpp"
#include "mods/installed_record.hpp"
#include "mods/kept_packages.hpp"
#include "mods/mod_versions.hpp"
#include "server/http_client.hpp"
#include "support/files.hpp"
#include "support/folder_key.hpp"
#include "support/log.hpp"
#include "support/text.hpp"

namespace vortelin {
namespace {

// How often the Mods tab looks whether another program changed the record or the versions file.
constexpr double kInstalledLookSeconds = 1.0;

bool lists(const std::vector<std::string>& versions, std::string_view version) {
    return std::find(versions.begin(), versions.end(), version) != versions.end();
}

char folded(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// needle is folded already.
bool holds(std::string_view text, std::string_view needle) {
    if (needle.empty()) return true;
    const auto found = std::search(text.begin(), text.end(), needle.begin(), needle.end(),
                                   [](char a, char b) { return folded(a) == b; });
    return found != text.end();
}

}  // namespace

ModsModel::ModsModel(const Services& services, JobQueue& jobs, std::optional<StatusLine>& status,
                     Neighbours neighbours)
    : services_(services),
      jobs_(jobs),
      status_(status),
      folder_(neighbours.folder),
      found_(neighbours.found),
      play_(neighbours.play),
      region_(neighbours.region),
      account_(neighbours.account),
      known_(read_known_mods(services.config_folder)),
      safety_net_(jobs, status, services.config_folder) {}

bool ModsModel::recover_interrupted() {
    // An install cut off half way (a kill, a power cut) is finished or undone before anything looks
    // at its folder. Finding out costs a listing of the game folder and of the config folder's notes.
    auto interrupted = folders_with_jobs_in_flight(services_.config_folder);
    if (const auto folder = folder_.trimmed();
        !folder.empty() && has_staging_folders(path_from_utf8(folder))) {
        interrupted.push_back(path_from_utf8(folder));
    }
    if (interrupted.empty()) return false;
    auto recover = services_.jobs.recover;
    if (!recover) {
        recover = [config = services_.config_folder](std::vector<std::filesystem::path> folders) {
            return recover_folders(config, std::move(folders));
        };
    }
    folder_.hold_for_recovery(true);
    recovery_job_ = jobs_.start<Recovered>(
        {"recovery", AtExit::Join},
        [recover, folders = std::move(interrupted)](JobControl& control) -> Outcome<Recovered> {
            // Putting the player's files back: closing the window waits for it.
            const auto must_finish = MustFinish::begin(&control);
            if (!must_finish) return Failure(std::string(kCancelled));
            auto recovered = recover(folders);
            for (const auto& note : recovered.notes) log_line("recovery", note);
            if (recovered.failure) log_line("failure", *recovered.failure);
            return recovered;
        },
        [this](Outcome<Recovered> message) {
            recovery_job_.reset();
            folder_.hold_for_recovery(false);
            on_recovered(std::move(message));
        });
    return true;
}

// --- installed mods ---

std::shared_ptr<const InstalledMods> ModsModel::installed_mods() {
    if (installed_.folder != folder_.text()) refresh_installed_mods();
    return installed_.mods;
}

void ModsModel::refresh_installed_mods() {
    static const std::vector<CatalogMod> kNoMods;
    // Read once the recovery is done: until then the record may not match the files.
    if (recovery_job_) return;
    const auto folder = path_from_utf8(folder_.trimmed());
    installed_.folder = folder_.text();
    installed_.record = stamp_of(installed_record_path(folder));
    installed_.versions = stamp_of(mod_versions_path(folder));
    const auto& catalog = account_.catalog_mods();
    auto mods = read_installed_mods(folder_.text(), catalog ? *catalog : kNoMods, account_.catalog_games(),
                                    services_.game_server_address);
    if (services_.download_cache) {
        const auto kept = read_kept_packages(*services_.download_cache);
        for (const auto& id : mods.ids) {
            const auto version = mods.versions.find(id);
            if (version == mods.versions.end()) continue;
            if (auto back = roll_back_package(*services_.download_cache, kept, id, version->second))
                mods.roll_back_to[id] = back->version;
        }
    }
    installed_.mods = std::make_shared<const InstalledMods>(std::move(mods));
    installed_.copy_records.clear();
    for (const auto& [id, copy] : installed_.mods->copies) {
        const auto record = installed_record_path(path_from_utf8(copy.folder));
        installed_.copy_records.emplace_back(record, stamp_of(record));
    }
}

std::shared_ptr<const InstalledMods> ModsModel::installed_if_current() const {
    if (installed_.folder != folder_.text()) return nullptr;
    return installed_.mods;
}

bool ModsModel::read_installed_if_stale() {
    if (!installed_stale()) return false;
    refresh_installed_mods();
    return true;
}

bool ModsModel::look_at_installed_files(double now) {
    const auto due = installed_look_due();
    if (!due || now < *due) return false;
    installed_.looked_at = now;
    if (!installed_.folder || *installed_.folder != folder_.text()) return false;  // read when next asked
    const auto folder = path_from_utf8(folder_.trimmed());
    const auto copies_unchanged = [&] {
        return std::all_of(installed_.copy_records.begin(), installed_.copy_records.end(),
                           [](const auto& copy) { return stamp_of(copy.first) == copy.second; });
    };
    if (stamp_of(installed_record_path(folder)) == installed_.record &&
        stamp_of(mod_versions_path(folder)) == installed_.versions && copies_unchanged()) {
        return false;
    }
    refresh_installed_mods();
    return true;
}

std::optional<double> ModsModel::installed_look_due() const {
    if (!installed_.looked_at) return 0.0;
    return *installed_.looked_at + kInstalledLookSeconds;
}

// --- the list ---

const ModList& ModsModel::mod_list() {
    const auto& catalog = account_.catalog_mods();
    const auto installed = installed_mods();
    ListKey key{account_.catalog_generation(), filter_, catalog ? nullptr : installed.get()};
    if (key == list_key_) return list_;
    list_key_ = std::move(key);
    list_.from_catalog = catalog.has_value();
    if (catalog) {
        list_.mods = &*catalog;
    } else {
        offline_mods_.clear();
        for (const auto& id : installed->ids) {
            CatalogMod mod;
            mod.id = id;
            const auto known = known_.find(id);
            mod.name = known != known_.end() && !known->second.name.empty() ? known->second.name : id;
            if (known != known_.end()) mod.summary = known->second.summary;
            if (const auto version = installed->versions.find(id); version != installed->versions.end())
                mod.version = version->second;
            offline_mods_.push_back(std::move(mod));
        }
        list_.mods = &offline_mods_;
    }
    std::string needle(trim_white_space(filter_));
    std::transform(needle.begin(), needle.end(), needle.begin(), folded);
    list_.shown.clear();
    for (std::size_t i = 0; i < list_.mods->size(); ++i) {
        const auto& mod = (*list_.mods)[i];
        if (holds(mod.name, needle) || holds(mod.summary, needle)) list_.shown.push_back(i);
    }
    ++list_.generation;
    return list_;
}

bool ModsModel::shows_filter() {
    constexpr std::size_t kFilterFrom = 6;
    return !filter_.empty() || mod_list().mods->size() >= kFilterFrom;
}

void ModsModel::catalog_arrived() {
    forget_installed();
    if (const auto& catalog = account_.catalog_mods()) known_ = with_catalog(std::move(known_), *catalog);
}

std::optional<std::string> ModsModel::known_name(const std::string& id) const {
    const auto known = known_.find(id);
    if (known == known_.end() || known->second.name.empty()) return std::nullopt;
    return known->second.name;
}

// --- rows ---

ModRowLook ModsModel::mod_row(const CatalogMod& mod, const InstalledMods& installed) const {
    ModRowLook row;
    row.installed = installed.ids.contains(mod.id);
    const bool any_job = job_.has_value() || set_job_;
    const bool working = job_ && job_->id == mod.id;
    row.working = working;
    const auto version = folder_.current_version();
    const bool compatible = version && lists(mod.game_versions, version_text(*version));
    if (!compatible) row.game_package = game_package_for(mod, account_.catalog_games());
    const bool from_catalog = account_.catalog_mods().has_value();
    if (row.installed && !from_catalog) {
        row.offline_reason = std::string(kNeedsCatalog);
    } else if (row.installed) {
        row.old_version = outdated_version(mod, true, installed.versions);
        // An update that does not fit the folder's game any more is not offered as one click.
        row.update_enabled = row.old_version && !any_job && compatible;
        if (const auto back = installed.roll_back_to.find(mod.id); back != installed.roll_back_to.end()) {
            row.roll_back_to = back->second;
            row.roll_back_enabled = !any_job;
        }
    } else if (row.game_package && !working) {
        if (const auto copy = installed.copies.find(mod.id); copy != installed.copies.end()) {
            row.copy = copy->second;
        }
    }

    if (working) {
        row.label = "Working...";
    } else if (row.installed) {
        row.label = "Remove";
    } else if (row.copy) {
        row.label = "Play";
    } else if (compatible) {
        row.label = "Install";
    } else if (row.game_package) {
        row.label = "Install + game";
    } else {
        row.label = "Not this folder";
    }

    if (row.copy) {
        const auto decision = play_.unless_running(
            decide_play(row.copy->folder, row.copy->check, found_.list(), services_.windows),
            folder_key(row.copy->folder, services_.windows));
        row.enabled = decision.route != PlayRoute::Disabled;
        row.play_reason = decision.reason;
        row.fill = palette::kBlue;
        return row;
    }
    if (recovery_job_ || safety_net_.checking() || safety_net_.switching() || region_.writing()) {
        row.enabled = false;
        row.update_enabled = false;
        row.roll_back_enabled = false;
    } else if (row.installed || any_job) {
        row.enabled = !any_job;
    } else if (compatible) {
        const auto check = folder_.current_check();
        row.enabled = check == GameCheck::ReadyToInstall || check == GameCheck::RegionInstalled;
    } else {
        row.enabled = row.game_package.has_value();
    }
    row.fill = row.installed ? palette::kRed : palette::kGreen;
    return row;
}

void ModsModel::press_mod_button(const CatalogMod& mod, const InstalledMods& installed) {
    const auto row = mod_row(mod, installed);
    if (!row.enabled) return;
    if (row.copy) {
        play_.start_game(decide_play(row.copy->folder, row.copy->check, found_.list(), services_.windows));
        return;
    }
    ModJob job{mod, row.game_package, folder_.trimmed(), account_.token(), row.installed};
    // "Install + game" changes only its game copy's folder.
    auto changed = path_from_utf8(job.folder);
    if (job.game && !job.remove)
        changed /= path_from_utf8(package_folder_name(job.game->version, mod.name, mod.version));
    if (play_.refused_while_running(utf8_from_path(changed))) return;
    start_mod_job(mod, std::move(job));
}

void ModsModel::press_mod_update(const CatalogMod& mod, const InstalledMods& installed) {
    const auto row = mod_row(mod, installed);
    if (!row.update_enabled) return;
    ModJob job{mod, std::nullopt, folder_.trimmed(), account_.token()};
    job.update = true;
    if (play_.refused_while_running(job.folder)) return;
    start_mod_job(mod, std::move(job));
}

void ModsModel::press_roll_back(const CatalogMod& mod, const InstalledMods& installed) {
    const auto row = mod_row(mod, installed);
    if (!row.roll_back_to || !row.roll_back_enabled) return;
    ModJob job{mod, std::nullopt, folder_.trimmed(), account_.token()};
    job.roll_back = true;
    if (play_.refused_while_running(job.folder)) return;
    start_mod_job(mod, std::move(job));
}

void ModsModel::press_open_copy(const CatalogMod& mod, const InstalledMods& installed) {
    const auto row = mod_row(mod, installed);
    if (!row.copy || !services_.show_file || open_job_) return;
    // The file manager answers in a job: what it says, if it fails, is the status.
    open_job_ = jobs_.start<bool>(
        {"open-folder"},
        [show = services_.show_file,
         exe = path_from_utf8(row.copy->folder) / "Among Us.exe"](JobControl&) -> Outcome<bool> {
            if (auto shown = show(exe); !shown) return Failure(std::move(shown.error()));
            return true;
        },
        [this, name = row.copy->name](Outcome<bool> message) {
            open_job_.reset();
            if (!message)
                status_ = StatusLine::error("could not open the folder " + name + ": " + message.error());
        });
}

// --- the mod job ---

void ModsModel::start_mod_job(const CatalogMod& mod, ModJob job) {
    job.download_cache = services_.download_cache;
    if (services_.clock_seconds) job.asked_at = services_.clock_seconds();
    start_job_body(
        mod.id,
        [run = services_.jobs.mod_job, job = std::move(job)](JobControl& control) {
            return run(job, control);
        },
        mod.name);
    status_.reset();
}

void ModsModel::start_job_body(std::string id, std::function<Outcome<ModJobDone>(JobControl&)> body,
                               std::string name) {
    // Joined at exit: cancelled, a job ends within moments, and what it made in the game folder (a
    // staging folder, a game copy's folder) goes with it rather than stay behind.
    auto job = jobs_.start<ModJobDone>(
        {"mod-job", AtExit::Join}, std::move(body), [this](Outcome<ModJobDone> message) {
            const auto done = std::exchange(job_, std::nullopt);
            on_mod_job(done->name.empty() ? done->id : done->name, std::move(message));
        });
    job_ = ModJobHandle{std::move(id), std::move(name), std::move(job)};
}

std::optional<JobView> ModsModel::job_view() const {
    if (!job_) return std::nullopt;
    return vortelin::job_view(job_->job.control());
}

void ModsModel::cancel_job() {
    if (job_) job_->job.cancel();
}

// --- safety net ---

void ModsModel::folder_checked() {
    safety_net_.folder_checked(folder_.trimmed(), folder_.last_check());
}

SafetyButton ModsModel::mods_toggle() const {
    return safety_net_.mods_toggle(folder_.current_check(), folder_busy());
}

bool ModsModel::shows_mods_off() const {
    return folder_.current_check() != GameCheck::NotChecked && safety_net_.mods_off();
}

void ModsModel::press_mods_toggle() {
    if (!mods_toggle().enabled) return;
    safety_net_.press_mods_toggle();
}

SafetyButton ModsModel::check_files_button() {
    return safety_net_.check_button(folder_busy(), !installed_mods()->ids.empty());
}

SafetyButton ModsModel::repair_button(const CatalogMod& mod, const InstalledMods& installed) const {
    const auto row = mod_row(mod, installed);
    auto repair = safety_net_.repair_button(mod.id, folder_busy(), row.old_version.has_value());
    if (repair.enabled && !row.offline_reason.empty()) {
        repair.enabled = false;
        repair.reason = row.offline_reason;
    }
    return repair;
}

void ModsModel::press_repair(const CatalogMod& mod, const InstalledMods& installed) {
    if (!repair_button(mod, installed).enabled) return;
    ModJob job{mod, std::nullopt, folder_.trimmed(), account_.token()};
    job.repair = true;
    if (play_.refused_while_running(job.folder)) return;
    start_mod_job(mod, std::move(job));
}

// --- results ---

void ModsModel::on_recovered(Outcome<Recovered> message) {
    folder_.check_game_folder();
    installed_.folder.reset();
    if (!message || !message->did_something()) return;
    status_ = message->failure ? StatusLine::error(message->text()) : StatusLine::ok(message->text());
}

void ModsModel::folder_changed_by_job() {
    folder_.check_game_folder();
    // Read again when next shown: the job changed the record (or may have, when it failed late).
    installed_.folder.reset();
    safety_net_.forget_results();
}

void ModsModel::on_mod_job(const std::string& name, Outcome<ModJobDone> message) {
    folder_changed_by_job();
    if (!message) {
        // The download refused the token: the sign-in has expired, and the account area says so.
        if (account_.session() && names_refusal(message.error())) {
            account_.session_refused();
            return;
        }
        status_ = StatusLine::error(std::move(message.error()));
        return;
    }
    if (const auto* installed = std::get_if<ModInstalled>(&*message)) {
        status_ = StatusLine::ok(installed_text(name, *installed));
    } else {
        const auto& removed = std::get<ModRemoved>(*message);
        auto text = name + ": " + removed.text;
        status_ = removed.complete ? StatusLine::ok(std::move(text)) : StatusLine::error(std::move(text));
    }
}

}  // namespace vortelin
