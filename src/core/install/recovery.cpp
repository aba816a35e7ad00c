#include "install/recovery.hpp"

#include <set>

#include "install/jobs_in_flight.hpp"
#include "install/move_journal.hpp"
#include "install/placement.hpp"
#include "install/staging.hpp"
#include "platform/os.hpp"
#include "support/files.hpp"
#include "support/folder_key.hpp"

namespace vortelin {
namespace fs = std::filesystem;

namespace {

std::string install_of(const std::string& label) {
    return "An interrupted install of " + (label.empty() ? std::string("a mod") : label);
}

// Renames the staging folder to the first free ".vortelin-kept-<n>": none of the launcher's sweeps
// looks there. Where even that fails, it stays where it is, untouched.
fs::path set_aside(const fs::path& folder, const fs::path& staging) {
    for (unsigned n = 1; n < 10000; ++n) {
        auto kept = folder / path_from_utf8(std::string(kKeptPrefix) + std::to_string(n));
        if (platform::path_kind(kept) != platform::PathKind::Missing) continue;
        std::error_code error;
        platform::move_path(staging, kept, error);
        if (error) return staging;
        platform::flush_folder(folder);
        return kept;
    }
    return staging;
}

// Why a staging folder's journal is not one to carry out here, if it is not.
std::optional<std::string> not_ours(const Outcome<MoveJournal>& journal, const std::set<std::string>& noted,
                                    const fs::path& folder, const fs::path& staging) {
    if (!journal) return journal.error();
    if (!noted.contains(journal->identity)) return std::string("journal: not one this launcher noted");
    if (auto checked = check_journal(*journal, folder, staging); !checked) return checked.error();
    return std::nullopt;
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
        if (commit_written(journal, folder)) {
            return Failure(install_of(journal.label) + " could not be finished: " + redone.error());
        }
        // Without its commit mark the journal is undone; a mark that stays keeps it from that.
        const auto mark = staging / path_from_utf8(kCommittedName);
        std::error_code error;
        fs::remove(mark, error);
        if (error) {
            return Failure(install_of(journal.label) + " could not be finished: " + redone.error() +
                           "; nor undone: " + naming(mark, describe_os_error(error)));
        }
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

std::string with_notes(std::string text, const std::vector<std::string>& notes) {
    for (const auto& note : notes) text += "; " + note;
    return text;
}

Recovered recover_folder(const fs::path& folder, const ConfigFolder& config) {
    Recovered recovered;
    const auto failed = [&](std::string text) {
        if (!recovered.failure) recovered.failure = std::move(text);
    };
    const auto noted = journals_noted(config, folder);
    for (const auto& staging : staging_folders_in(folder)) {
        // A link or a file under a staging folder's name is nothing the launcher made: nothing is
        // read through it, and it is kept as it is.
        if (platform::path_kind(staging) != platform::PathKind::Folder) {
            recovered.notes.push_back(std::string(kKeptText) + utf8_from_path(set_aside(folder, staging)));
            continue;
        }
        if (!has_journal(staging)) {
            // The job ended before its move step: the folder holds only its own downloads.
            remove_tree(staging);
            continue;
        }
        auto journal = read_journal(staging);
        if (not_ours(journal, noted, folder, staging)) {
            // Nothing is known of what it keeps aside, or it is not ours to act on: kept whole.
            recovered.notes.push_back(std::string(kKeptText) + utf8_from_path(set_aside(folder, staging)));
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
        remove_tree(staging);
    }
    return recovered;
}

bool has_staging_folders(const fs::path& folder) {
    return !staging_folders_in(folder).empty();
}

bool holds_interrupted_job(const fs::path& folder) {
    for (const auto& staging : staging_folders_in(folder)) {
        if (!StagingFolder::in_use_here(staging) && has_journal(staging)) return true;
    }
    return false;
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
        auto recovered = recover_folder(folder, config);
        all.notes.insert(all.notes.end(), recovered.notes.begin(), recovered.notes.end());
        if (recovered.failure && !all.failure) all.failure = std::move(recovered.failure);
        end_folder_job(folder, config);
    }
    return all;
}

Outcome<FolderLock> lock_recovered(const fs::path& folder, const ConfigFolder& config, JobControl* control,
                                   std::vector<std::string>* notes) {
    auto lock = VORTELIN_TRY(FolderLock::take(folder));
    if (has_staging_folders(folder)) {
        const auto must_finish = MustFinish::begin(control);
        if (!must_finish) return Failure(std::string(kCancelled));
        auto recovered = recover_folder(folder, config);
        if (recovered.failure) return Failure(std::move(*recovered.failure));
        if (notes) notes->insert(notes->end(), recovered.notes.begin(), recovered.notes.end());
    }
    return lock;
}

Outcome<FolderLock> begin_folder_job(const fs::path& folder, const ConfigFolder& config, JobControl* control,
                                     std::vector<std::string>* notes) {
    auto lock = lock_recovered(folder, config, control, notes);
    if (lock) note_job_in_flight(config, folder);
    return lock;
}

void end_folder_job(const fs::path& folder, const ConfigFolder& config) {
    if (!holds_journals(folder)) clear_job_in_flight(config, folder);
}

}  // namespace vortelin
