/*
 * Carries out a planned move step by renames between the staging folder and the target, and takes
 * it back when it cannot be completed. Placement::move writes the journal and then makes the
 * renames; finish marks the step committed, writes the bookkeeping files and drops the journal;
 * roll_back and any failure after journaling go through undo. The journal does not record
 * progress: a resumed or undone step works out how far it came from which files stand where, so
 * the order of renames matters. The renames go through StepRoots, which turns journal paths into
 * component lists below two roots.
 */
#include "install/placement.hpp"

#include "archive/entry_path.hpp"
#include "install/jobs_in_flight.hpp"
#include "platform/missing.hpp"
#include "platform/no_follow.hpp"
#include "platform/os.hpp"
#include "support/files.hpp"

namespace vortelin {
namespace fs = std::filesystem;

namespace {

// A journal is a file in the game folder like any other: a path in it that would leave its folder
// is not followed.
std::optional<fs::path> inside(const fs::path& base, std::string_view relative) {
    // An empty component list is refused as well as a malformed path, since it would stand for the
    // base folder itself and not for something in it.
    const auto components = components_inside(relative);
    if (!components || components->empty()) return std::nullopt;
    return join_inside(base, *components);
}

// Looks at the entry without following it, so a link whose destination is gone still counts as
// something standing there.
bool something_at(const fs::path& path) {
    std::error_code error;
    return fs::exists(fs::symlink_status(platform::without_length_limit(path), error));
}

// Turns the out-parameter into a returned value that callers can test in an if: a default
// error_code is false and means the move went through.
std::error_code move_path(const fs::path& from, const fs::path& to) {
    std::error_code error;
    platform::move_path(from, to, error);
    return error;
}

// The bare number of an entry's identity, in the form a journaled swap holds it. Nothing comes
// back when no identity could be had, which check_journal accepts like an absent file.
std::optional<std::uint64_t> identity_at(const fs::path& path) {
    const auto identity = platform::file_identity(platform::without_length_limit(path));
    if (!identity) return std::nullopt;
    return identity->id;
}

using platform::Below;
using platform::EntryKind;
using platform::NoFollowError;
using platform::NoFollowRoot;

Failure bad_path(std::string_view relative) {
    return Failure(std::string(relative) + ": not a path inside the folder");
}

// The folder is not the one the journal was written for (copied elsewhere, say): nothing is swapped
// by guesswork.
Failure not_as_journaled(std::string_view name) {
    return Failure(std::string(name) + ": the file is not the one the journal names");
}

// The game folder and its staging folder, each reached only through plain folders: a link met on
// the way stops the call (see no_follow.hpp). The staging folder's own name leads each of its
// paths, so a link put in its place is refused too.
class StepRoots {
  public:
    // The staging root is the parent folder, and the folder's own name is kept to lead each path.
    // With staging "game/step1" the root is "game", and "files/a.txt" becomes step1, files, a.txt.
    // The path must not end in a separator: filename() would then be empty.
    StepRoots(const fs::path& target, const fs::path& staging)
        : target_(target),
          staging_(staging.parent_path()),
          staging_name_(utf8_from_path(staging.filename())) {}

    NoFollowRoot& target() { return target_; }
    NoFollowRoot& staging() { return staging_; }

    // A journal is a file in the game folder like any other: a path in it that would leave its
    // folder is not followed.
    static std::optional<Below> in_target(std::string_view relative) {
        const auto components = components_inside(relative);
        if (!components || components->empty()) return std::nullopt;
        Below below;
        for (const auto component : *components) {
            // These two names lead to the same folder or its parent instead of naming an entry, so
            // refusing them here keeps the result below the root whatever the split let through.
            if (component == "." || component == "..") return std::nullopt;
            below.emplace_back(component);
        }
        return below;
    }
    // Applies the same checks as in_target before the staging name goes in front, so a bad path
    // stays empty and does not turn into the staging folder itself.
    std::optional<Below> in_staging(std::string_view relative) const {
        auto below = in_target(relative);
        if (below) below->insert(below->begin(), staging_name_);
        return below;
    }

    // The reverse of the split: the parts "mods" and "a" give "mods/a". No parts give an empty
    // text.
    static std::string joined(const Below& path) {
        std::string text;
        for (const auto& part : path) text += (text.empty() ? "" : "/") + part;
        return text;
    }

  private:
    NoFollowRoot target_;
    NoFollowRoot staging_;
    std::string staging_name_;
};

// A refused link is reported by its full path, built from the root because the error holds it
// relative to that root. Other errors give the system's text alone, and the caller adds the name.
std::string described(const NoFollowRoot& root, const NoFollowError& error) {
    if (platform::is_link_refusal(error)) return link_refusal(root.root() / path_from_utf8(error.link));
    return describe_os_error(error.error);
}

// A failure on the way to a file names the link itself (its own path), else the file.
std::string failure_text(std::string_view name, const NoFollowRoot& root, const NoFollowError& error) {
    if (platform::is_link_refusal(error)) return described(root, error);
    return std::string(name) + ": " + described(root, error);
}

// The link test comes first so that a link in the way is not mistaken for a file that has gone.
// Callers let a missing file pass where there is nothing left to take away, but must stop at a
// link.
bool is_missing(const NoFollowError& error) {
    return !platform::is_link_refusal(error) && platform::is_missing(error.error);
}

// What stands at a path; a link on the way is an error, never "nothing there".
struct Seen {
    // When error is set, there is false, which says nothing about the entry. Callers therefore
    // test error first and treat false as absence after that.
    NoFollowError error;
    bool there = false;
};
Seen something_at(NoFollowRoot& root, const Below& path) {
    const auto look = root.look(path);
    return {look.error, !look.error && look.kind != EntryKind::Missing};
}

// Keeps the first failure of an undo that goes on past it.
struct FirstFailure {
    // Empty as long as nothing has failed; undo_moves decides its result from this at the end.
    // Later failures are dropped, so the text names the one met first in undo order.
    std::optional<std::string> text;
    void put_back_failed(std::string_view name, const NoFollowRoot& root, const NoFollowError& error) {
        if (!text) text = "could not put back " + std::string(name) + ": " + described(root, error);
    }
    void bad(std::string_view name) {
        if (!text) text = bad_path(name).error();
    }
    void foreign(std::string_view name) {
        if (!text) text = "could not put back " + not_as_journaled(name).error();
    }
};

// What stands where a swapped file goes: the staged file (swapped in), the original, or neither.
enum class SwapState { In, Out, Missing, Foreign, Linked };

// Decides by identity, not by name, because both files take turns at the same path. With staged 7
// and original 4, finding 7 means In, finding 4 means Out, and 9 means Foreign. error is filled
// for Linked and left alone otherwise.
SwapState swap_state(const JournalMove::Swap& swap, NoFollowRoot& root, const Below& to,
                     NoFollowError& error) {
    const auto at = root.look(to);
    if (at.error) {
        error = at.error;
        return SwapState::Linked;
    }
    // A link at the last component arrives here as a kind, not as an error of the look. It gets an
    // error of its own, carrying the link's path, so the caller has something to report.
    if (at.kind == EntryKind::Link) {
        error = {std::make_error_code(std::errc::too_many_symbolic_link_levels), StepRoots::joined(to)};
        return SwapState::Linked;
    }
    if (at.kind == EntryKind::Missing) return SwapState::Missing;
    if (at.id == swap.staged) return SwapState::In;
    if (at.id == swap.original) return SwapState::Out;
    return SwapState::Foreign;
}

Outcome<void> redo_swap(const JournalMove& move, const std::string& name, StepRoots& roots, const Below& from,
                        const Below& to, Redo mode) {
    // A fresh step swaps straight away. A resumed one has to look first, because swapping a second
    // time would bring the original back.
    if (mode == Redo::Resume) {
        NoFollowError error;
        switch (swap_state(*move.swap, roots.target(), to, error)) {
            case SwapState::In:
                return {};
            case SwapState::Out:
                // The swap has not happened yet, so the exchange below is still to be made.
                break;
            // An exchange needs an entry on both sides, so this is a plain rename.
            case SwapState::Missing:
                // The original went meanwhile: the staged file simply moves in.
                if (auto moved = roots.staging().rename(from, roots.target(), to))
                    return Failure(failure_text(name, roots.staging(), moved));
                return {};
            case SwapState::Foreign:
                return not_as_journaled(name);
            case SwapState::Linked:
                return Failure(failure_text(name, roots.target(), error));
        }
    }
    // The last argument asks for an exchange: the original lands where the staged file was, which
    // is where undo_swap and strangers_in look for it.
    if (auto swapped = roots.staging().rename(from, roots.target(), to, true))
        return Failure(failure_text(name, roots.staging(), swapped));
    return {};
}

// Takes one swap back according to what stands at the target path now, so it can be run again
// after an undo that was cut off. Failures are noted and not returned, which lets the caller carry
// on with the other moves.
void undo_swap(const JournalMove& move, StepRoots& roots, const Below& from, const Below& to,
               FirstFailure& failure) {
    NoFollowError error;
    switch (swap_state(*move.swap, roots.target(), to, error)) {
        case SwapState::Out:
            return;
        case SwapState::In: {
            // The original waits where the staged file was.
            const auto waiting = roots.staging().look(from);
            if (waiting.error) return failure.put_back_failed(move.to, roots.staging(), waiting.error);
            // If the original has gone from the staging folder there is nothing to exchange with.
            // The new file is then renamed back alone and its place in the target stays empty.
            const bool exchange = waiting.kind != EntryKind::Missing;
            if (auto moved = roots.target().rename(to, roots.staging(), from, exchange))
                failure.put_back_failed(move.to, roots.target(), moved);
            return;
        }
        case SwapState::Missing: {
            const auto waiting = roots.staging().look(from);
            if (waiting.error) return failure.put_back_failed(move.to, roots.staging(), waiting.error);
            // The identity has to match before anything goes back: if the swap was never made, the
            // entry waiting here is the staged file, which does not belong in the target after an
            // undo.
            if (waiting.kind != EntryKind::Missing && waiting.id == move.swap->original) {
                if (auto moved = roots.staging().rename(from, roots.target(), to))
                    failure.put_back_failed(move.to, roots.staging(), moved);
            }
            return;
        }
        // Neither of the two files stands here, so it is left untouched and reported.
        case SwapState::Foreign:
            failure.foreign(move.to);
            return;
        case SwapState::Linked:
            failure.put_back_failed(move.to, roots.target(), error);
            return;
    }
}

// An empty suffix gives the base itself; "mods/a" with the parts "b" and "c" gives "mods/a/b/c".
// The result has the form journal paths use.
std::string joined_relative(const std::string& base, const Below& suffix) {
    auto text = base;
    for (const auto& part : suffix) text += "/" + part;
    return text;
}

// A folder swapped whole takes along whatever was made in it between the plan and the swap: the
// swapped-out folder, now in the staging folder, is compared with the one now in place, and what
// has nothing of its name there is someone else's. Each such entry becomes a move of its own,
// journaled before it is made, so a step cut off meanwhile is finished or undone with it.
Outcome<std::vector<JournalMove>> strangers_in(const JournalMove& swap, StepRoots& roots) {
    // Walks both folders side by side with a list of pending suffixes instead of recursion.
    // Nothing is moved here; the entries found are handed to redo_moves, which journals them and
    // then moves them.
    std::vector<JournalMove> found;
    const auto out = roots.in_staging(swap.from);
    const auto in = StepRoots::in_target(swap.to);
    if (!out || !in) return found;
    // A file swapped with its staged one takes nothing along.
    if (roots.staging().look(*out).kind != EntryKind::Folder) return found;
    // Starts with one empty suffix, which stands for the swapped folder itself.
    std::vector<Below> pending{{}};
    while (!pending.empty()) {
        const auto suffix = std::move(pending.back());
        pending.pop_back();
        auto out_folder = *out;
        auto in_folder = *in;
        out_folder.insert(out_folder.end(), suffix.begin(), suffix.end());
        in_folder.insert(in_folder.end(), suffix.begin(), suffix.end());
        NoFollowError error;
        const auto outs = roots.staging().names_in(out_folder, error);
        if (error) return Failure(failure_text(joined_relative(swap.to, suffix), roots.staging(), error));
        const auto ins = roots.target().names_in(in_folder, error);
        if (error) return Failure(failure_text(joined_relative(swap.to, suffix), roots.target(), error));
        // A merge of two lists that relies on both being in ascending name order, so `other` need
        // not go back. With a, c, d swapped out and a, b, d in place, it passes b and stops at d
        // while c is looked up, so c is found to have no counterpart.
        auto other = ins.begin();
        for (const auto& entry : outs) {
            while (other != ins.end() && other->name < entry.name) ++other;
            const bool matched = other != ins.end() && other->name == entry.name;
            auto child = suffix;
            child.push_back(entry.name);
            if (!matched) {
                // For a swap of "files/mods/a" with "mods/a", an unmatched "notes.txt" becomes a
                // move from "files/mods/a/notes.txt" to "mods/a/notes.txt". Nothing stands in its
                // way, so it has neither an aside nor a swap. An unmatched folder moves whole and
                // is not walked.
                found.push_back(
                    {joined_relative(swap.from, child), joined_relative(swap.to, child), {}, std::nullopt});
            } else if (entry.kind == EntryKind::Folder && other->kind == EntryKind::Folder) {
                // Both sides have a folder of this name, so strangers may still be inside it.
                // Other matched entries need no further look.
                pending.push_back(std::move(child));
            }
        }
    }
    return found;
}

// Makes one move by a swap, or by taking the old file aside and renaming the staged one in. The
// staged file goes last, so its absence proves that the whole move is done.
Outcome<void> move_one(const JournalMove& move, const std::string& name, StepRoots& roots, Redo mode) {
    const auto from = roots.in_staging(move.from);
    const auto to = StepRoots::in_target(move.to);
    if (!from || !to) return bad_path(move.to);
    if (move.swap) return redo_swap(move, name, roots, *from, *to, mode);
    if (mode == Redo::Resume) {
        const auto staged = something_at(roots.staging(), *from);
        if (staged.error) return Failure(failure_text(name, roots.staging(), staged.error));
        // Going on would take the new file at the target aside as if it were the old one.
        if (!staged.there) return {};  // moved in already
    }
    if (!move.aside.empty()) {
        const auto aside = roots.in_staging(move.aside);
        if (!aside) return bad_path(move.aside);
        // An aside already there is the original: never overwrite it.
        bool take_aside = mode == Redo::Fresh;
        // A step cut off between its two renames has the original at the aside and the staged file
        // still waiting. The first rename is then skipped and the second one made.
        if (!take_aside) {
            const auto kept = something_at(roots.staging(), *aside);
            if (kept.error) return Failure(failure_text(name, roots.staging(), kept.error));
            take_aside = !kept.there;
        }
        if (take_aside) {
            // A missing file is no failure here: what was to be replaced has gone since the plan,
            // and the staged file can move in freely.
            if (auto error = roots.target().rename(*to, roots.staging(), *aside); error && !is_missing(error))
                return Failure(failure_text(name, roots.target(), error));
        }
    }
    if (auto error = roots.staging().rename(*from, roots.target(), *to))
        return Failure(failure_text(name, roots.staging(), error));
    return {};
}

}  // namespace

// Makes the folders, takes the retired files aside, makes the moves, and then brings back
// strangers from swapped folders. Stops at the first failure and leaves what is done in place, to
// be undone or resumed by the caller. The plan is changed: strangers are added to its journal and
// names.
Outcome<void> redo_moves(MovePlan& plan, const fs::path& target, const fs::path& staging, Redo mode,
                         JobControl* control) {
    auto& journal = plan.journal;
    StepRoots roots(target, staging);
    if (control) control->begin(JobStage::Moving, "files", journal.moves.size() + journal.retired.size());
    // Before the moves, since a rename does not create the parent it needs. The list has parents
    // before children, so each can be made in turn.
    for (const auto& folder : journal.folders) {
        const auto path = StepRoots::in_target(folder);
        if (!path) return bad_path(folder);
        // An existing folder is no error; a file or a link in the way is.
        if (auto error = roots.target().make_folder(*path))
            return Failure(failure_text(folder, roots.target(), error));
    }
    // Before the swaps: a retired file still in a folder swapped whole would have no counterpart
    // in the new one and be brought back as a stranger.
    for (const auto& retire : journal.retired) {
        const auto from = StepRoots::in_target(retire.path);
        const auto aside = roots.in_staging(retire.aside);
        if (!from || !aside) return bad_path(retire.path);
        if (mode == Redo::Resume) {
            const auto kept = something_at(roots.staging(), *aside);
            if (kept.error) return Failure(failure_text(retire.path, roots.staging(), kept.error));
            const auto there = something_at(roots.target(), *from);
            if (there.error) return Failure(failure_text(retire.path, roots.target(), there.error));
            // Either the file is at its aside already or there is nothing left to take; both leave
            // no work.
            if (kept.there || !there.there) continue;
        }
        // Gone meanwhile: nothing to take away.
        if (auto error = roots.target().rename(*from, roots.staging(), *aside); error && !is_missing(error))
            return Failure(failure_text(retire.path, roots.target(), error));
        if (control) control->advance(1);
    }
    // Fixed before strangers are appended, so the loops below cover just the moves the journal
    // came with.
    const auto planned = journal.moves.size();
    for (std::size_t i = 0; i < planned; ++i) {
        const auto& move = journal.moves[i];
        // A plan may hold fewer names than moves; the target path then serves in failure texts.
        const auto& name = i < plan.move_names.size() ? plan.move_names[i] : move.to;
        if (auto moved = move_one(move, name, roots, mode); !moved) return moved;
        if (control) control->advance(1);
    }
    // Gathered in a list of their own so that journal.moves does not grow while it is being
    // walked. On a resume, strangers journaled earlier have been moved by the loop above and are
    // not found again.
    std::vector<JournalMove> strangers;
    for (std::size_t i = 0; i < planned; ++i) {
        if (!journal.moves[i].swap) continue;
        auto found = strangers_in(journal.moves[i], roots);
        if (!found) return Failure(std::move(found.error()));
        strangers.insert(strangers.end(), found->begin(), found->end());
    }
    if (strangers.empty()) return {};
    const auto first = journal.moves.size();
    for (auto& stranger : strangers) {
        // Pads the names so that the next one gets the same index as its move. With three moves
        // and no names, three empty ones go in and the stranger's name lands at index 3.
        plan.move_names.resize(journal.moves.size(), {});
        // Copied before the next statement moves the stranger, and its path with it, into the
        // journal.
        plan.move_names.push_back(stranger.to);
        journal.moves.push_back(std::move(stranger));
    }
    // The journal on disk must name the strangers before they move. Otherwise a step cut off here
    // would be undone without returning them to the folder they came from.
    if (auto written = write_journal(staging, journal); !written)
        return Failure(naming(staging / path_from_utf8(kJournalName), written.error()));
    for (std::size_t i = first; i < journal.moves.size(); ++i) {
        // Resume lets a stranger that has gone since the comparison pass as done instead of
        // failing the step.
        if (auto moved = move_one(journal.moves[i], journal.moves[i].to, roots, Redo::Resume); !moved)
            return moved;
    }
    return {};
}

// Goes on past failures to put back as much as it can, and reports the first. Each step looks
// before it renames, so a second run skips what is already back. Strangers come after the swaps in
// the journal, so going backwards returns them to the swapped-out folder before that folder goes
// home with them.
Outcome<void> undo_moves(const MoveJournal& journal, const fs::path& target, const fs::path& staging) {
    FirstFailure failure;
    StepRoots roots(target, staging);
    // Backwards, so each file goes back over the same road it came.
    for (auto move = journal.moves.rbegin(); move != journal.moves.rend(); ++move) {
        const auto from = roots.in_staging(move->from);
        const auto to = StepRoots::in_target(move->to);
        if (!from || !to) {
            failure.bad(move->to);
            continue;
        }
        if (move->swap) {
            undo_swap(*move, roots, *from, *to, failure);
            continue;
        }
        // The staged file is gone only once it was moved in: what stands at `to` is the new file.
        const auto staged = something_at(roots.staging(), *from);
        if (staged.error) {
            failure.put_back_failed(move->to, roots.staging(), staged.error);
            continue;
        }
        if (!staged.there) {
            const auto placed = something_at(roots.target(), *to);
            if (placed.error) {
                failure.put_back_failed(move->to, roots.target(), placed.error);
                continue;
            }
            // With the new file at neither place there is nothing to take out; the original may
            // still wait at its aside.
            if (placed.there) {
                if (auto error = roots.target().rename(*to, roots.staging(), *from)) {
                    failure.put_back_failed(move->to, roots.target(), error);
                    // The new file still stands at its place, so the original stays aside and is
                    // not renamed over it.
                    continue;
                }
            }
        }
        if (move->aside.empty()) continue;
        const auto aside = roots.in_staging(move->aside);
        if (!aside) {
            failure.bad(move->aside);
            continue;
        }
        // No aside on disk means the original was never taken away or is back already.
        const auto kept = something_at(roots.staging(), *aside);
        if (kept.error) {
            failure.put_back_failed(move->to, roots.staging(), kept.error);
        } else if (kept.there) {
            if (auto error = roots.staging().rename(*aside, roots.target(), *to))
                failure.put_back_failed(move->to, roots.staging(), error);
        }
    }
    // After the moves, because a retired file may belong in a folder that was swapped whole: the
    // original folder has to be in place again before the file returns to it.
    for (auto retire = journal.retired.rbegin(); retire != journal.retired.rend(); ++retire) {
        const auto path = StepRoots::in_target(retire->path);
        const auto aside = roots.in_staging(retire->aside);
        if (!path || !aside) {
            failure.bad(retire->path);
            continue;
        }
        const auto kept = something_at(roots.staging(), *aside);
        if (kept.error) {
            failure.put_back_failed(retire->path, roots.staging(), kept.error);
            continue;
        }
        // Not taken aside, or returned by an earlier undo.
        if (!kept.there) continue;
        if (auto error = roots.staging().rename(*aside, roots.target(), *path))
            failure.put_back_failed(retire->path, roots.staging(), error);
    }
    // Deepest first; only empty ones go.
    for (auto folder = journal.folders.rbegin(); folder != journal.folders.rend(); ++folder) {
        // The result is dropped on purpose: a folder that cannot be removed, for one because
        // somebody else's file is in it, does not make the undo fail.
        if (const auto path = StepRoots::in_target(*folder)) (void)roots.target().remove_folder(*path);
    }
    if (failure.text) return Failure(std::move(*failure.text));
    return {};
}

// Shared by the planner's look at the folders and the renames here, so a link is refused in the
// same words whichever meets it first.
std::string link_refusal(const fs::path& link) {
    return utf8_from_path(link) +
           ": a link or junction stands where the launcher expects a plain folder or file; nothing was moved "
           "through it";
}

namespace {

// The bookkeeping files are small; anything longer is not one a journal wrote.
constexpr std::size_t kFinalFileLimit = 64 * 1024 * 1024;

// A file that cannot be read counts as holding something else. write_final_file may then keep it
// under another name, and commit_written does not take it as proof.
bool holds_text(const fs::path& path, std::string_view text) {
    const auto held = read_text_file(path, kFinalFileLimit);
    return held && *held == text;
}

// Reading, writing and removing final files go through this, so the name is tested again at the
// time of use and not just when the journal is checked.
std::optional<fs::path> final_path(const fs::path& target, std::string_view relative) {
    const auto components = components_inside(relative);
    if (!components || !is_bookkeeping_file(*components)) return std::nullopt;
    return join_inside(target, *components);
}

// Can be repeated after being cut off: if the old file was already moved to keep_old_as, nothing
// stands at the path and the new text is simply written.
Outcome<void> write_final_file(const FinalFile& file, const fs::path& target) {
    const auto path = final_path(target, file.path);
    if (!path) return bad_path(file.path);
    const auto failed = [&](const fs::path& named, const std::string& text) {
        return Failure(file.failure_prefix + naming(named, text));
    };
    // A file that already holds the new text is left in place; on a second run it would otherwise
    // be kept as the old one.
    if (!file.keep_old_as.empty() && something_at(*path) && !holds_text(*path, file.text)) {
        const auto kept = final_path(target, file.keep_old_as);
        if (!kept) return bad_path(file.keep_old_as);
        // A file already kept under that name is not overwritten: the write fails, and on_failure
        // decides what follows.
        if (something_at(*kept))
            return failed(*kept, describe_os_error(std::make_error_code(std::errc::file_exists)));
        if (auto error = move_path(*path, *kept)) return failed(*path, describe_os_error(error));
    }
    if (auto made = create_folders(path->parent_path()); !made)
        return failed(path->parent_path(), made.error());
    if (auto written = replace_file(*path, file.text); !written) return failed(*path, written.error());
    return {};
}

// Every path a journal names, each against its folder.
Outcome<void> check_paths(const MoveJournal& journal, const fs::path& target, const fs::path& staging) {
    // Stricter than StepRoots::in_target: reserved names are refused too, so a move cannot put a
    // file over one. Final files are tested by final_path instead.
    const auto in_target = [&](std::string_view relative) {
        const auto components = components_inside(relative);
        return components && !components->empty() && !is_reserved_name(*components) &&
               join_inside(target, *components);
    };
    const auto in_staging = [&](std::string_view relative) { return inside(staging, relative).has_value(); };
    for (const auto& folder : journal.folders) {
        if (!in_target(folder)) return bad_path(folder);
    }
    for (const auto& retire : journal.retired) {
        if (!in_target(retire.path) || !in_staging(retire.aside)) return bad_path(retire.path);
    }
    for (const auto& move : journal.moves) {
        if (!in_target(move.to) || !in_staging(move.from)) return bad_path(move.to);
        if (!move.aside.empty() && !in_staging(move.aside)) return bad_path(move.aside);
    }
    for (const auto& file : journal.final_files) {
        if (!final_path(target, file.path)) return bad_path(file.path);
        if (!file.keep_old_as.empty() && !final_path(target, file.keep_old_as))
            return bad_path(file.keep_old_as);
    }
    return {};
}

}  // namespace

// Goes through the files in order. A failed file with Ignore or RemoveOld does not hold up the
// next one, while FailCommit ends the loop and leaves the undoing to the caller.
Outcome<void> write_final_files(const MoveJournal& journal, const fs::path& target) {
    for (const auto& file : journal.final_files) {
        auto written = write_final_file(file, target);
        if (written) continue;
        switch (file.on_failure) {
            case FinalFile::OnFailure::FailCommit:
                return written;
            case FinalFile::OnFailure::Ignore:
                break;
            case FinalFile::OnFailure::RemoveOld:
                if (const auto path = final_path(target, file.path)) {
                    std::error_code ignored;
                    // An error here is ignored, since the file was not one the commit depends on.
                    fs::remove(*path, ignored);
                }
                break;
        }
    }
    return {};
}

// Tells from the disk alone whether the deciding files were written, by comparing their whole text
// with the journal's.
bool commit_written(const MoveJournal& journal, const fs::path& target) {
    bool any = false;
    for (const auto& file : journal.final_files) {
        // The other kinds may fail while the commit stands, so their content proves nothing either
        // way.
        if (file.on_failure != FinalFile::OnFailure::FailCommit) continue;
        const auto path = final_path(target, file.path);
        if (!path || !holds_text(*path, file.text)) return false;
        any = true;
    }
    // False when the journal has no deciding file, because then nothing on disk can show that the
    // commit got this far.
    return any;
}

// Looks without changing anything. With staged 7 and original 4, a place holding 7, 4 or nothing
// passes, and one holding 9 is refused.
Outcome<void> check_journal(const MoveJournal& journal, const fs::path& target, const fs::path& staging) {
    // Has to come first: the loop below dereferences the results of inside(), which hold a value
    // just because these paths passed.
    if (auto paths = check_paths(journal, target, staging); !paths) return paths;
    for (const auto& move : journal.moves) {
        if (!move.swap) continue;
        // Each of the two places holds one of the two files, or nothing (the other went meanwhile).
        for (const auto& at : {*inside(target, move.to), *inside(staging, move.from)}) {
            const auto identity = identity_at(at);
            if (identity && *identity != move.swap->staged && *identity != move.swap->original) {
                return not_as_journaled(move.to);
            }
        }
    }
    return {};
}

// Checks the paths, notes the identity, writes the journal and then renames, so there is a record
// on disk before the target changes. A failure before the journal is written returns directly, as
// there is nothing to undo.
Outcome<void> Placement::move(MovePlan plan, JobControl* control) {
    plan_ = std::move(plan);
    // The subjects only tell the benchmark's stage lines apart; the window shows one stage.
    if (control) control->begin(JobStage::Moving, "journal");
    if (auto checked = check_paths(plan_.journal, target_, staging_); !checked) return checked;
    auto identity = new_journal_identity();
    if (!identity) return Failure(std::move(identity.error()));
    plan_.journal.identity = std::move(*identity);
    // Noted first: a journal found without its note is not carried out.
    if (auto noted = note_journal(config_, target_, plan_.journal.identity); !noted) return noted;
    const auto journal_file = staging_ / path_from_utf8(kJournalName);
    if (auto written = write_journal(staging_, plan_.journal); !written) {
        return Failure(naming(journal_file, written.error()));
    }
    // From here on finish and roll_back have work to do; until then both return at once.
    journaled_ = true;
    // Works on plan_ itself, so strangers added on the way are in the journal that undo reads.
    if (auto moved = redo_moves(plan_, target_, staging_, Redo::Fresh, control); !moved) {
        return undo(moved.error());
    }
    return {};
}

// To be called after move has succeeded. The mark goes to disk before the bookkeeping files, so a
// step cut off between them is finished and not undone. Once it has succeeded, a second call does
// nothing.
Outcome<void> Placement::finish(JobControl* control) {
    if (!journaled_) return {};
    if (control) control->begin(JobStage::Moving, "commit");
    const auto mark = staging_ / path_from_utf8(kCommittedName);
    if (auto marked = mark_committed(staging_); !marked) return undo(naming(mark, marked.error()));
    if (auto written = write_final_files(plan_.journal, target_); !written) {
        // The record is not written, so the step is undone after all: also by a start that finds
        // it half way, once the mark is gone.
        std::error_code ignored;
        // Before the undo and flushed to disk: if the undo were cut off with the mark still there,
        // the step would count as committed and be carried forward again.
        fs::remove(mark, ignored);
        platform::flush_folder(staging_);
        return undo(written.error());
    }
    remove_journal(staging_);
    journaled_ = false;
    return {};
}

Outcome<void> Placement::roll_back() {
    if (!journaled_) return {};
    // An empty text says that nothing failed beforehand, so a complete undo is reported as
    // success.
    return undo({});
}

// Returns first_failure even when everything was put back, so the caller learns why the step
// ended. If the undo fails as well, both texts are joined with "; ".
Outcome<void> Placement::undo(const std::string& first_failure) {
    if (auto undone = undo_moves(plan_.journal, target_, staging_); !undone) {
        // The journal stays on disk and journaled_ stays true, so a later roll_back can try again
        // with the same plan.
        keep_ = true;
        auto text = first_failure.empty() ? undone.error() : first_failure + "; " + undone.error();
        return Failure(text + std::string(kTriesAgain));
    }
    // Not before the undo is complete, since the journal is what tells where each file belongs.
    remove_journal(staging_);
    journaled_ = false;
    if (first_failure.empty()) return {};
    return Failure(first_failure);
}

}  // namespace vortelin
