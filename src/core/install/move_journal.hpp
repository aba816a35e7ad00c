#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/outcome.hpp"

namespace vortelin {

// The plan of a move step, written to disk in its staging folder before the first rename, so that
// a job that ends half way (a kill, a power cut, a window closed) can be finished or undone by the
// next job on the folder or the next start. Paths are relative with "/" between components: those
// in the staging folder to it, those in the target to the target. A move's paths may name a whole
// folder, which then moves (or is swapped) in one step.
struct JournalMove {
    std::string from;   // the staged file
    std::string to;     // where it goes
    std::string aside;  // where the file it replaces is kept meanwhile; empty when there is none
    // A file replaced by swapping the two in one step: the original then waits where the staged
    // file was. Which of the two stands at `to` tells their identities (see platform::file_identity).
    struct Swap {
        std::uint64_t staged = 0;
        std::uint64_t original = 0;
        friend bool operator==(const Swap&, const Swap&) = default;
    };
    std::optional<Swap> swap;
    friend bool operator==(const JournalMove&, const JournalMove&) = default;
};

// A file of the target that the step takes away (an old version's file an update does not bring).
struct JournalRetire {
    std::string path;
    std::string aside;
    friend bool operator==(const JournalRetire&, const JournalRetire&) = default;
};

// A file the commit writes whole once every file is in place (the launcher's bookkeeping: an
// installed record, say). Only the launcher's bookkeeping names may be written so.
struct FinalFile {
    enum class OnFailure : std::uint8_t {
        FailCommit,  // the commit fails and the step is undone
        Ignore,      // the old file stays
        RemoveOld,   // the old file goes rather than describe files that are no longer there
    };
    std::string path;  // relative to the target, "/" between components
    std::string text;
    OnFailure on_failure = OnFailure::FailCommit;
    // When not empty: a file standing at path with other content is moved here first, not
    // overwritten (a record that cannot be read keeps the lists it held).
    std::string keep_old_as;
    // The failure's text starts with this, then "<file>: " and the system's text.
    std::string failure_prefix;
    friend bool operator==(const FinalFile&, const FinalFile&) = default;
};

struct MoveJournal {
    // Random, and noted in the config folder before the journal is written (see jobs_in_flight.hpp):
    // a journal whose identity no note holds is not this launcher's to carry out.
    std::string identity;
    std::string label;  // what the player knows the job by: a mod's name
    // Folders of the target the step makes, each after its parent: they go again when it is undone.
    std::vector<std::string> folders;
    std::vector<JournalRetire> retired;
    std::vector<JournalMove> moves;
    // Written, in order, once every file is in place.
    std::vector<FinalFile> final_files;
    friend bool operator==(const MoveJournal&, const MoveJournal&) = default;
};

// A fresh identity: 32 hex digits from the system's random source.
Outcome<std::string> new_journal_identity();

// In a staging folder: the journal, and the mark that the step is past its commit. Without the
// mark an ended step is undone; with it, it is finished.
inline constexpr std::string_view kJournalName = "journal.json";
inline constexpr std::string_view kCommittedName = "committed";

std::string journal_text(const MoveJournal& journal);
// Fails with a short description when the text is no journal of this kind. Paths are checked
// later, against the folder (see placement.hpp's check_journal).
Outcome<MoveJournal> parse_journal(std::string_view text);

// Written beside and renamed into place, flushed with its folder: once this returns, the journal
// is on the disk.
Outcome<void> write_journal(const std::filesystem::path& staging, const MoveJournal& journal);
// Bounded: a journal far longer than any real one is refused before it is read.
Outcome<MoveJournal> read_journal(const std::filesystem::path& staging);
bool has_journal(const std::filesystem::path& staging);
Outcome<void> mark_committed(const std::filesystem::path& staging);
bool is_committed(const std::filesystem::path& staging);
// The step is over either way: first the journal, then the mark (a mark alone means nothing).
void remove_journal(const std::filesystem::path& staging);

}  // namespace vortelin
