#include "app/safety_net.hpp"

#include "install/recovery.hpp"
#include "support/files.hpp"

namespace vortelin {
namespace {

bool holds_game(GameCheck check) {
    return check == GameCheck::ReadyToInstall || check == GameCheck::RegionInstalled;
}

constexpr std::string_view kFolderNotReady = "Check the game folder first";

}  // namespace

void SafetyNet::folder_checked(const std::string& trimmed_folder, GameCheck check) {
    if (trimmed_folder != folder_) results_.reset();
    folder_ = trimmed_folder;
    check_state_ = check;
    if (folder_.empty()) {
        loader_ = {};
        return;
    }
    loader_ = read_loader_state(path_from_utf8(folder_));
    if (!loader_.needs_settling() || loader_job_) return;
    // Tried, not waited for: a job holding the lock settles it itself.
    loader_job_ = jobs_.start<Switched>(
        {"mods-settle", AtExit::Join},
        [folder = path_from_utf8(folder_), config = config_](JobControl& control) -> Outcome<Switched> {
            if (auto lock = lock_recovered(folder, config, &control)) (void)keep_mods_off(folder);
            return Switched{read_loader_state(folder), {}};
        },
        [this, folder = folder_](Outcome<Switched> message) {
            loader_job_.reset();
            if (message && folder == folder_) loader_ = message->loader;
        });
}

SafetyButton SafetyNet::mods_toggle(GameCheck current, bool busy) const {
    SafetyButton button{loader_.mods_off() ? "Play with mods" : "Play without mods", false, {}};
    if (!holds_game(current)) {
        button.reason = std::string(kFolderNotReady);
    } else if (!loader_.mods_off() && !loader_.usable) {
        button.reason = "No mod loader found in this folder";
    } else if (busy || check_ || loader_job_) {
        button.reason = "Wait until the job on this folder has ended";
    } else {
        button.enabled = true;
    }
    return button;
}

void SafetyNet::press_mods_toggle() {
    if (const auto toggle = mods_toggle(check_state_, false); !toggle.enabled) {
        status_ = StatusLine::error(toggle.reason);
        return;
    }
    const bool turning_off = !loader_.mods_off();
    loader_job_ = jobs_.start<Switched>(
        {"mods-switch", AtExit::Join},
        [folder = path_from_utf8(folder_), config = config_,
         turning_off](JobControl& control) -> Outcome<Switched> {
            // The switch writes the player's files: closing waits for it.
            const auto must_finish = MustFinish::begin(&control);
            if (!must_finish) return Failure(std::string(kCancelled));
            std::vector<std::string> notes;
            auto lock = VORTELIN_TRY(lock_recovered(folder, config, &control, &notes));
            auto switched = turning_off ? switch_mods_off(folder) : switch_mods_on(folder);
            auto loader = read_loader_state(folder);
            if (!switched) return Switched{std::move(loader), StatusLine::error(std::move(switched.error()))};
            auto text = turning_off ? "Mods off: Play starts Among Us without them" : "Mods on again";
            return Switched{std::move(loader), StatusLine::ok(with_notes(text, notes))};
        },
        [this, folder = folder_](Outcome<Switched> message) { on_switched(folder, std::move(message)); });
    status_ = StatusLine::working(turning_off ? "Switching the mods off..." : "Switching the mods on...");
}

void SafetyNet::on_switched(const std::string& folder, Outcome<Switched> message) {
    loader_job_.reset();
    if (!message) {
        status_ = StatusLine::error(std::move(message.error()));
        return;
    }
    if (folder == folder_) loader_ = std::move(message->loader);
    status_ = std::move(message->status);
}

SafetyButton SafetyNet::check_button(bool busy, bool any_installed) const {
    SafetyButton button{"Check files", false, {}};
    if (!any_installed) {
        button.reason = "No mods installed in this folder";
    } else if (busy || check_ || loader_job_) {
        button.reason = "Wait until the job on this folder has ended";
    } else {
        button.enabled = true;
    }
    return button;
}

void SafetyNet::press_check_files() {
    if (check_ || loader_job_ || folder_.empty()) return;
    results_.reset();
    // Only reads the files: the exit need not wait for it.
    check_ = jobs_.start<FileCheckResults>(
        {"file-check"},
        [folder = path_from_utf8(folder_), config = config_](JobControl& control)
            -> Outcome<FileCheckResults> { return check_installed_files(folder, &control, config); },
        [this](Outcome<FileCheckResults> message) {
            check_.reset();
            on_checked(std::move(message));
        });
}

void SafetyNet::cancel_check() {
    if (check_) check_->cancel();
}

std::optional<JobView> SafetyNet::check_view() const {
    if (!check_) return std::nullopt;
    return job_view(check_->control());
}

void SafetyNet::on_checked(Outcome<FileCheckResults> message) {
    if (!message) {
        status_ = StatusLine::error(std::move(message.error()));
        return;
    }
    std::size_t differing = 0;
    std::size_t not_checkable = 0;
    for (const auto& [id, check] : *message) {
        differing += check.result == ModFileCheck::Result::Differs ? 1 : 0;
        not_checkable += check.result == ModFileCheck::Result::NotCheckable ? 1 : 0;
    }
    results_ = std::move(*message);
    const auto unknown =
        not_checkable == 0 ? std::string() : " (" + std::to_string(not_checkable) + " not checkable)";
    if (differing == 0) {
        status_ = StatusLine::ok("Files checked: nothing changed" + unknown);
        return;
    }
    status_ = StatusLine::error("Files checked: " + std::to_string(differing) +
                                (differing == 1 ? " mod has" : " mods have") + " changed or missing files" +
                                unknown);
}

std::map<std::string, std::string> SafetyNet::file_check_texts() const {
    std::map<std::string, std::string> texts;
    if (!results_) return texts;
    for (const auto& [id, check] : *results_) {
        const auto line = file_check_line(id);
        if (!line) continue;
        texts.emplace(id, line->which.empty() ? line->text : line->text + " (" + line->which + ")");
    }
    return texts;
}

namespace {

// The first few names, then how many more.
std::string some_of(std::string_view heading, const std::vector<std::string>& names) {
    constexpr std::size_t kNamed = 3;
    if (names.empty()) return {};
    std::string text(heading);
    for (std::size_t i = 0; i < names.size() && i < kNamed; ++i) text += (i > 0 ? ", " : "") + names[i];
    if (names.size() > kNamed) text += " and " + std::to_string(names.size() - kNamed) + " more";
    return text;
}

std::string which_files(const ModFileCheck& check) {
    auto changed = some_of("Changed: ", check.changed);
    const auto missing = some_of("Missing: ", check.missing);
    if (!changed.empty() && !missing.empty()) changed += "  \u00B7  ";
    return changed + missing;
}

}  // namespace

std::optional<FileCheckLine> SafetyNet::file_check_line(const std::string& id) const {
    if (!results_) return std::nullopt;
    const auto found = results_->find(id);
    if (found == results_->end()) return std::nullopt;
    const auto& check = found->second;
    switch (check.result) {
        case ModFileCheck::Result::Ok:
            return FileCheckLine{check.text(), palette::kGreen, false};
        case ModFileCheck::Result::Differs:
            return FileCheckLine{check.text(), palette::kRed, true, which_files(check)};
        case ModFileCheck::Result::NotCheckable:
            break;
    }
    return FileCheckLine{check.text(), palette::kMuted, false};
}

SafetyButton SafetyNet::repair_button(const std::string& id, bool busy, bool outdated) const {
    SafetyButton button{"Repair", false, {}};
    const auto line = file_check_line(id);
    if (!line || !line->repairable) {
        button.reason = "Nothing to repair";
    } else if (outdated) {
        button.reason = "The catalog has another version now: Update puts its files in place";
    } else if (busy || check_ || loader_job_) {
        button.reason = "Wait until the job on this folder has ended";
    } else {
        button.enabled = true;
    }
    return button;
}

}  // namespace vortelin
