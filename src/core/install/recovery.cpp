#include "install/recovery.hpp"

#include <set>

#include "install/jobs_in_flight.hpp"
#include "install/move_journal.hpp"
#include "install/placement.hpp"
#include "install/staging.hpp"
#include "mods/installed_record.hpp"
#include "platform/os.hpp"
#include "support/files.hpp"
#include "support/folder_key.hpp"

namespace vortelin {
namespace fs = std::filesystem;

namespace {

// The record is small; anything longer is not the one a journal would write.
constexpr std::size_t kRecordLimit = 16 * 1024 * 1024;

std::string install_of(const std::string& label) {
    return "An interrupted install of " + (label.empty() ? std::string("a mod") : label);
}

bool record_written(const MoveJournal& journal, const fs::path& folder) {
    if (!journal.record) return false;
    const auto text = read_text_file(installed_record_path(folder), kRecordLimit);
    return text && *text == *journal.record;
}

enum class Done { Undone, Finished };

// Finished once the step was committed, undone before; a committed step whose record is not
// written yet and cannot be finished is undone after all.
Outcome<Done> carry_out(const fs::path& folder, const fs::path& staging, const MoveJournal& journal) {
    // A redo may add moves to the journal (what it puts back out of a folder swapped whole): an undo
    // after it takes those back too.
    MovePlan plan{journal, {}};
    if (is_committed(staging)) {
        auto redone = redo_moves(plan, folder, staging, Redo::Resume, nullptr);
        if (redone) redone = write_final_files(journal, folder);
        if (redone) return Done::Finished;
        if (record_written(journal, folder)) {
            return Failure(install_of(journal.label) + " could not be finished: " + redone.error());
        }
        std::error_code error;
        fs::remove(staging / path_from_utf8(kCommittedName), error);
        if (error) return Failure(install_of(journal.label) + " could not be finished: " + redone.error());
        platform::flush_folder(staging);
    }
    if (auto undone = undo_moves(plan.journal, folder, staging); !undone) {
        return Failure(install_of(journal.label) + " could not be undone: " + undone.error());
    }
    return Done::Undone;
}

bool holds_journals(const fs::path& folder) {
    for (const auto& staging : staging_folders_in(folder)) {
        if (has_journal(staging)) return true;
    }
    return false;
}

}  // namespace

std::string Recovered::text() const {
    if (failure) return *failure;
    std::string joined;
    for (const auto& note : notes) {
        if (!joined.empty()) joined += "; ";
        joined += note;
    }
    return joined;
}

Recovered recover_folder(const fs::path& folder) {
    Recovered recovered;
    const auto failed = [&](std::string text) {
        if (!recovered.failure) recovered.failure = std::move(text);
    };
    for (const auto& staging : staging_folders_in(folder)) {
        if (has_journal(staging)) {
            auto journal = read_journal(staging);
            if (!journal) {
                // Nothing is known of what it keeps aside: it stays, untouched.
                failed("An interrupted install could not be read: " + naming(staging, journal.error()));
                continue;
            }
            auto done = carry_out(folder, staging, *journal);
            if (!done) {
                failed(std::move(done.error()));
                continue;
            }
            remove_journal(staging);
            recovered.notes.push_back(install_of(journal->label) +
                                      (*done == Done::Finished ? " was finished" : " was undone"));
        }
        // No journal: the job ended before its move step, and the folder holds only its own files.
        remove_tree(staging);
    }
    return recovered;
}

bool has_staging_folders(const fs::path& folder) {
    return !staging_folders_in(folder).empty();
}

Recovered recover_folders(const ConfigFolder& config, std::vector<fs::path> folders) {
    Recovered all;
    std::set<std::string> seen;
    for (const auto& folder : folders) {
        if (!seen.insert(folder_key(utf8_from_path(folder), platform::kWindows)).second) continue;
        if (!folder_exists(folder)) {
            clear_job_in_flight(config, folder);
            continue;
        }
        // Busy: the launcher holding it recovers it when its job starts. Unwritable: nothing to do.
        auto lock = FolderLock::take(folder);
        if (!lock) continue;
        auto recovered = recover_folder(folder);
        all.notes.insert(all.notes.end(), recovered.notes.begin(), recovered.notes.end());
        if (recovered.failure && !all.failure) all.failure = std::move(recovered.failure);
        end_folder_job(folder, config);
    }
    return all;
}

Outcome<FolderLock> lock_recovered(const fs::path& folder, JobControl* control) {
    auto lock = FolderLock::take(folder);
    if (!lock) return Failure(std::move(lock.error()));
    if (has_staging_folders(folder)) {
        const auto must_finish = MustFinish::begin(control);
        if (!must_finish) return Failure(std::string(kCancelled));
        if (auto recovered = recover_folder(folder); recovered.failure)
            return Failure(std::move(*recovered.failure));
    }
    return lock;
}

Outcome<FolderLock> begin_folder_job(const fs::path& folder, const ConfigFolder& config,
                                     JobControl* control) {
    auto lock = lock_recovered(folder, control);
    if (lock) note_job_in_flight(config, folder);
    return lock;
}

void end_folder_job(const fs::path& folder, const ConfigFolder& config) {
    if (!holds_journals(folder)) clear_job_in_flight(config, folder);
}

}  // namespace vortelin
