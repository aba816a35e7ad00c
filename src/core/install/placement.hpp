#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "install/move_journal.hpp"
#include "store/store.hpp"
#include "support/outcome.hpp"
#include "tasks/job_control.hpp"

namespace vortelin {

// What a move step does, and the names its failures start with ("<name>: " + the system's text);
// where a name is missing the move's target path stands in. The names are not journaled.
struct MovePlan {
    MoveJournal journal;
    std::vector<std::string> move_names;
};

// The two directions of a journal, each idempotent: run on a folder in any state between before
// and after, even one a killed run left half done, redo brings it to after and undo to before.
// Redo stops at the first failure; undo goes on past one, so as much as possible is back, and
// reports the first file it could not put back ("could not put back <file>: " + the system's
// text). A Fresh redo is the first run of a journal just written, which knows the folder holds
// nothing of it yet and so looks at nothing before each rename. No call follows a link met in the
// folder or the staging folder: one there stops it with a text naming the link. After a folder was
// swapped whole, what was made in it after the plan goes back into place as moves of their own,
// added to the plan's journal (and the journal on disk) first.
enum class Redo { Fresh, Resume };
Outcome<void> redo_moves(MovePlan& plan, const std::filesystem::path& target,
                         const std::filesystem::path& staging, Redo mode, JobControl* control);
Outcome<void> undo_moves(const MoveJournal& journal, const std::filesystem::path& target,
                         const std::filesystem::path& staging);
// The commit's writes once every file is in place: the journal's final files, in order. A file
// whose failure fails the commit stops them with its text; the others fail nothing.
Outcome<void> write_final_files(const MoveJournal& journal, const std::filesystem::path& target);
// Whether every final file whose failure would fail the commit stands written: then the commit
// happened, whatever came after it.
bool commit_written(const MoveJournal& journal, const std::filesystem::path& target);

// A journal read back from a folder is outside input: before anything is done by it, every path
// must stay inside its folder, none of the files it moves, retires or makes may be one of the
// launcher's own names, and its final files only those of the launcher's bookkeeping. Where it
// swapped files, each must still be one of the two it names (a folder copied elsewhere holds
// other files). Fails with what is wrong.
Outcome<void> check_journal(const MoveJournal& journal, const std::filesystem::path& target,
                            const std::filesystem::path& staging);

// The move step of a staged job: puts prepared files (or whole folders) into place with renames
// only, so it is short and copies no data. Its journal is on the disk before the first rename, and
// a file it replaces is swapped or renamed into the staging folder, not deleted, so until the job
// is over everything can be put back as it was, by this process or, after a kill, by the next job
// or start.
class Placement {
  public:
    // config: where the journal's identity is noted before the journal is written (see
    // jobs_in_flight.hpp); none: it is not noted, and a journal this process leaves behind is set
    // aside rather than carried out by the next start.
    Placement(std::filesystem::path target, std::filesystem::path staging, ConfigFolder config = {})
        : target_(std::move(target)), staging_(std::move(staging)), config_(std::move(config)) {}

    // Notes the journal's identity, writes the journal, makes the folders, takes the retired files aside and
    // moves the files in. On the first failure puts back what it did and returns the failure.
    Outcome<void> move(MovePlan plan, JobControl* control);
    // The commit: marks the journal committed, writes the final files and removes the journal. A
    // final file that fails the commit puts everything back and fails with its text.
    Outcome<void> finish(JobControl* control = nullptr);
    // Puts back what move() did: for a later step that failed.
    Outcome<void> roll_back();
    // Putting back failed: the journal and the staging folder with the files kept aside must stay
    // for the next job or start to try again.
    bool must_keep() const { return keep_; }

  private:
    Outcome<void> undo(const std::string& first_failure);

    std::filesystem::path target_;
    std::filesystem::path staging_;
    ConfigFolder config_;
    MovePlan plan_;
    bool journaled_ = false;
    bool keep_ = false;
};

// The text of a link met where a plain folder or file belongs (it names the link's path).
std::string link_refusal(const std::filesystem::path& link);

// The end of a failure text whose files could not all go back.
inline constexpr std::string_view kTriesAgain = " (the launcher tries again when it next starts)";

}  // namespace vortelin
