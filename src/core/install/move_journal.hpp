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

struct MoveJournal {
    std::string label;  // what the player knows the job by: a mod's name
    // Folders of the target the step makes, each after its parent: they go again when it is undone.
    std::vector<std::string> folders;
    std::vector<JournalRetire> retired;
    std::vector<JournalMove> moves;
    // Written once every file is in place: the installed record, the versions file and the file
    // digests, whole.
    std::optional<std::string> record;
    std::optional<std::string> versions;
    std::optional<std::string> digests;
    friend bool operator==(const MoveJournal&, const MoveJournal&) = default;
};

// In a staging folder: the journal, and the mark that the step is past its commit. Without the
// mark an ended step is undone; with it, it is finished.
inline constexpr std::string_view kJournalName = "journal.json";
inline constexpr std::string_view kCommittedName = "committed";

std::string journal_text(const MoveJournal& journal);
// Fails with a short description when the text is no journal of this kind.
Outcome<MoveJournal> parse_journal(std::string_view text);

// Written beside and renamed into place, flushed with its folder: once this returns, the journal
// is on the disk.
Outcome<void> write_journal(const std::filesystem::path& staging, const MoveJournal& journal);
Outcome<MoveJournal> read_journal(const std::filesystem::path& staging);
bool has_journal(const std::filesystem::path& staging);
Outcome<void> mark_committed(const std::filesystem::path& staging);
bool is_committed(const std::filesystem::path& staging);
// The step is over either way: first the journal, then the mark (a mark alone means nothing).
void remove_journal(const std::filesystem::path& staging);

}  // namespace vortelin
