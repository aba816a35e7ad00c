/*
 * Works out what separates the game folder from a community set, runs the job that closes the gap,
 * and reads and writes set codes. Views start at current_set(), pass through the cached plan() and
 * end in look() or region_line(). A press on Get ready goes through look() again, starts a worker
 * with copies of its inputs, and the answer comes back to on_set_job(). While job_ holds a handle,
 * choosing, copying, pasting and going back do nothing. set_generation_ has to move whenever the
 * chosen or pasted set changes, or plan() may return the old plan.
 */
#include "app/sets_model.hpp"

#include <algorithm>
#include <utility>

#include "mods/set_code.hpp"
#include "server/http_client.hpp"
#include "support/log.hpp"

namespace vortelin {
namespace {

// The share of the bar the steps before the move step take; the move step fills the rest.
constexpr float kStepsShare = 0.95f;

// "2027-01-08T19:00:00Z" as the card shows it: "Starts 2027-01-08 19:00 UTC".
std::string starts_text(std::int64_t seconds) {
    auto text = set_start_text(seconds);
    // The text is cut by position, so only the 20-character form is taken apart: characters 0 to 9
    // are the date, 11 to 15 the time. Text of another shape is shown whole.
    if (text.size() == 20 && text[10] == 'T')
        return "Starts " + text.substr(0, 10) + " " + text.substr(11, 5) + " UTC";
    return "Starts " + text;
}

}  // namespace

// With 4 packages, the third half done gives 0.95 * (2 + 0.5) / 4 = 0.594; a move step half done
// gives 0.95 + 0.05 * 0.5 = 0.975. A step without a fraction counts as just begun.
JobView whole_job_view(const JobProgress& progress, bool cancel_requested) {
    auto view = job_view(progress, cancel_requested);
    // Without a package count there is nothing to divide by, so the step's own view stands.
    if (progress.packages == 0) return view;
    const float step = view.fraction.value_or(0.0f);
    const float steps = static_cast<float>(progress.packages);
    switch (progress.stage) {
        case JobStage::Starting:
            view.fraction = 0.0f;
            break;
        case JobStage::Moving:
        case JobStage::Flushing:
        case JobStage::Removing:
            view.fraction = kStepsShare + (1.0f - kStepsShare) * step;
            break;
        default: {
            // Packages count from 1. The clamp raises a 0 to 1, so the unsigned subtraction cannot
            // wrap, and holds a number past the end at the last package.
            const float before = static_cast<float>(std::clamp(progress.package, 1u, progress.packages) - 1);
            view.fraction = kStepsShare * (before + step) / steps;
            break;
        }
    }
    return view;
}

SetsModel::SetsModel(const Services& services, JobQueue& jobs, std::optional<StatusLine>& status,
                     Neighbours neighbours)
    : services_(services),
      jobs_(jobs),
      status_(status),
      folder_(neighbours.folder),
      play_(neighbours.play),
      region_(neighbours.region),
      account_(neighbours.account),
      mods_(neighbours.mods) {}

// --- views ---

const ModSet* SetsModel::current_set() const {
    const auto& sets = account_.catalog_sets();
    // Tested before pasted_: with no published sets, a pasted one is not shown either.
    if (sets.empty()) return nullptr;
    if (pasted_) return &*pasted_;
    // The catalog may now hold fewer sets than when the choice was made: chosen_ 2 among 2 sets
    // gives index 1.
    return &sets[std::min(chosen_, sets.size() - 1)];
}

// Falls back from the current mods to those the plan was made from, then to an empty list, so the
// pointer below is never null.
FolderState SetsModel::folder_state() {
    auto installed = mods_.installed_if_current();
    if (!installed) installed = planned_from_ ? planned_from_ : std::make_shared<const InstalledMods>();
    return {installed->ids, installed->versions, {folder_.current_version(), folder_.current_check()}};
}

const SetPlan* SetsModel::plan() {
    const auto* set = current_set();
    if (!set) return nullptr;
    // Read between frames (LauncherApp::look_at_installed_files): until then the plan is made from
    // the mods as last read.
    auto installed = mods_.installed_if_current();
    if (!installed) installed = planned_from_;
    // The mods have not been read even once: no plan yet, although there is a set.
    if (!installed) return nullptr;
    PlanKey key{account_.catalog_generation(), installed.get(), folder_.current_check(),
                folder_.current_version(), set_generation_};
    if (key == plan_key_) return &plan_;
    // Static, so that both arms below are const lvalues and the catalog is not copied.
    static const std::vector<CatalogMod> kNoMods;
    const auto& catalog = account_.catalog_mods();
    plan_ = plan_set(*set, catalog ? *catalog : kNoMods,
                     {installed->ids, installed->versions, {key.version, key.check}});
    plan_key_ = key;
    planned_from_ = std::move(installed);
    // The pointer leads into plan_, which a later call overwrites when the key has changed.
    return &plan_;
}

// The folder is compared as text, so editing the field hides the line and typing the old text
// again brings it back.
std::optional<std::string> SetsModel::ready_for(const SetPlan& plan) const {
    const auto* set = current_set();
    if (!ready_for_ || !set || ready_for_->set != set->name || ready_for_->folder != folder_.text() ||
        !plan.ready())
        return std::nullopt;
    return ready_for_text(ready_for_->set);
}

Rgb SetsModel::line_colour(const SetPlan& plan) const {
    if (!plan.cannot_have.empty()) return palette::kRed;
    return plan.ready() ? palette::kGreen : palette::kBlue;
}

SetsLook SetsModel::look() {
    SetsLook look;
    const auto* set = current_set();
    const auto* planned = plan();
    if (!set || !planned) return look;
    look.name = set->name;
    if (set->starts) look.starts = starts_text(*set->starts);
    look.note = set->note;
    look.line = set_state_line(*planned);
    look.line_colour = line_colour(*planned);
    if (planned->cannot_have.size() > 1) look.cannot_have = planned->cannot_have;
    const auto& sets = account_.catalog_sets();
    if (!pasted_ && sets.size() > 1) {
        for (const auto& each : sets) look.choices.push_back(each.name);
        look.chosen = std::min(chosen_, sets.size() - 1);
    }
    if (pasted_) look.back_text = "Back to " + sets[std::min(chosen_, sets.size() - 1)].name;
    for (const auto& extra : planned->not_in_set) look.not_in_set.push_back(extra.name);

    // One job on the folder at a time; the files' check reads what the job would change.
    const bool busy = job_ || mods_.folder_busy() || mods_.check_view() || folder_.held_for_recovery();
    // Ticking the box counts as work only if there are extras. With the set ready and one extra
    // mod, unticked offers Play and ticked offers Get ready; with no extras, the tick changes
    // nothing.
    const bool removes_extras = remove_extras_ && !planned->not_in_set.empty();
    const bool doable = planned->cannot_have.empty() && (!planned->ready() || removes_extras);
    look.get_ready = {job_ ? "Working..." : "Get ready", palette::kGreen, doable && !busy};
    look.remove_extras = remove_extras_;
    look.remove_extras_enabled = !job_;
    // Ticked, the mods not in the set are work left: Get ready stays instead of Play.
    look.offers_play = !job_ && !doable && planned->ready();
    if (look.offers_play) {
        look.play = play_.play_button();
        look.ready_for = ready_for(*planned);
    }
    look.copy_enabled = !job_;
    look.paste_enabled = !job_;
    return look;
}

// The order matters: a running job hides the folder's state, and "Ready for" goes before the plain
// state line.
std::optional<SetLine> SetsModel::region_line() {
    const auto* planned = plan();
    if (!planned) return std::nullopt;
    if (job_) return SetLine{job_->name + ": getting ready...", palette::kBlue};
    if (auto ready = ready_for(*planned)) return SetLine{std::move(*ready), palette::kGreen};
    return SetLine{set_state_line(*planned), line_colour(*planned)};
}

std::optional<JobView> SetsModel::job_view() const {
    if (!job_) return std::nullopt;
    const auto& control = job_->job.control();
    return whole_job_view(control.progress(), control.cancel_requested());
}

// --- actions ---

void SetsModel::choose_set(std::size_t index) {
    if (job_ || index >= account_.catalog_sets().size()) return;
    chosen_ = index;
    pasted_.reset();
    // Makes the next plan() miss its cached key.
    ++set_generation_;
}

void SetsModel::press_get_ready() {
    const auto look = this->look();
    // The button's own rule is asked again at the press, so a folder that has become busy since
    // the last drawing starts no second job.
    if (!look.get_ready.enabled) return;
    const auto* set = current_set();
    const auto folder = folder_.trimmed();
    if (play_.refused_while_running(folder)) return;
    SetJob job;
    job.set = *set;
    job.catalog = account_.catalog_mods().value_or(std::vector<CatalogMod>{});
    job.folder = folder;
    job.token = account_.token();
    job.remove_extras = remove_extras_;
    job.game_server_address = services_.game_server_address;
    job.clock_seconds = services_.clock_seconds ? services_.clock_seconds() : 0;
    job.download_cache = services_.download_cache;
    // Joined at exit like a mod job: what it staged in the folder goes with it.
    auto handle = jobs_.start<SetJobDone>(
        {"set-job", AtExit::Join},
        [run = services_.jobs.set_job, job = std::move(job)](JobControl& control) -> Outcome<SetJobDone> {
            if (!run) return Failure("Get ready is not available in this build");
            return run(job, control);
        },
        [this](Outcome<SetJobDone> message) {
            // This relies on job_ being set, so it must not run before start() has returned and
            // the handle is stored below. Emptying job_ and releasing both holds comes first, so
            // on_set_job() finds the models free; done keeps the two names alive through that
            // call.
            const auto done = std::exchange(job_, std::nullopt);
            mods_.hold_for_set_job(false);
            region_.hold_for_set_job(false);
            on_set_job(done->name, done->folder, std::move(message));
        });
    // Keeps the text untrimmed, unlike job.folder, because ready_for() compares it with
    // folder_.text().
    job_ = SetJobHandle{set->name, folder_.text(), std::move(handle)};
    mods_.hold_for_set_job(true);
    region_.hold_for_set_job(true);
    // The job may stop half way, so the earlier "Ready for" no longer counts.
    ready_for_.reset();
    status_.reset();
}

void SetsModel::cancel_job() {
    // Only asks: job_ stays set until the job's answer arrives.
    if (job_) job_->job.cancel();
}

std::optional<std::string> SetsModel::press_copy_code() {
    if (job_) return std::nullopt;
    const auto* planned = plan();
    const auto* set = current_set();
    if (!planned || !set) return std::nullopt;
    // A folder that matches the set passes it on under its name; otherwise it is this player's own.
    std::string name =
        planned->ready() && planned->not_in_set.empty() ? set->name : std::string(kPastedSetName);
    // Signed in, the placeholder name gives way to the player's own, such as "Ann's set".
    if (const auto& session = account_.session(); session && name == kPastedSetName)
        name = session->user + "'s set";
    auto folder = set_of_folder(std::move(name), folder_state());
    if (!folder) {
        status_ = StatusLine::error("could not copy a set code: " + folder.error());
        return std::nullopt;
    }
    std::string text = "Set code copied: " + folder->set.name;
    if (!folder->without_version.empty()) {
        text += " (left out, no version known: ";
        for (std::size_t i = 0; i < folder->without_version.size(); ++i) {
            if (i > 0) text += ", ";
            text += folder->without_version[i];
        }
        text += ")";
    }
    status_ = StatusLine::ok(std::move(text));
    return set_code_text(folder->set);
}

void SetsModel::paste_code(std::string_view text) {
    if (job_ || !shown()) return;
    auto set = parse_set_code(text);
    // A text that does not parse leaves an earlier pasted set in place.
    if (!set) {
        status_ = StatusLine::error(std::move(set.error()));
        return;
    }
    pasted_ = std::move(*set);
    // Must come before plan(), or the status below could describe the set shown before.
    ++set_generation_;
    const auto* planned = plan();
    if (planned && !planned->cannot_have.empty()) {
        status_ = StatusLine::error(pasted_->name + " cannot be had: " + planned->cannot_have.front());
    } else {
        status_ = StatusLine::ok("Pasted " + pasted_->name + ": Get ready brings this folder to it");
    }
}

// chosen_ was not touched by the paste, so the section returns to the server set picked earlier.
void SetsModel::forget_pasted() {
    if (job_ || !pasted_) return;
    pasted_.reset();
    ++set_generation_;
    status_.reset();
}

// --- results ---

void SetsModel::on_set_job(const std::string& name, const std::string& folder, Outcome<SetJobDone> message) {
    // Done for failures too, since a job that failed or was cancelled may already have changed
    // files.
    mods_.folder_changed_by_job();
    if (!message) {
        // The download refused the token: the sign-in has expired, and the account area says so.
        if (account_.session() && names_refusal(message.error())) {
            account_.session_refused();
            return;
        }
        status_ = StatusLine::error(std::move(message.error()));
        return;
    }
    for (const auto& note : message->notes) log_line("recovery", note);
    // Recorded on success only, and shown only once the plan agrees that the folder is ready.
    ready_for_ = ReadyFor{name, folder};
    status_ =
        StatusLine::ok(message->detail.empty() ? message->text : message->text + ": " + message->detail);
}

}  // namespace vortelin
