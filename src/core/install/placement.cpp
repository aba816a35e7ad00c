#include "install/placement.hpp"

#include "archive/entry_path.hpp"
#include "install/jobs_in_flight.hpp"
#include "platform/os.hpp"
#include "support/files.hpp"

namespace vortelin {
namespace fs = std::filesystem;

namespace {

// A journal is a file in the game folder like any other: a path in it that would leave its folder
// is not followed.
std::optional<fs::path> inside(const fs::path& base, std::string_view relative) {
    const auto components = components_inside(relative);
    if (!components || components->empty()) return std::nullopt;
    return join_inside(base, *components);
}

Failure bad_path(std::string_view relative) {
    return Failure(std::string(relative) + ": not a path inside the folder");
}

bool something_at(const fs::path& path) {
    std::error_code error;
    return fs::exists(fs::symlink_status(platform::without_length_limit(path), error));
}

std::error_code move_path(const fs::path& from, const fs::path& to) {
    std::error_code error;
    platform::move_path(from, to, error);
    return error;
}

bool is_missing(std::error_code error) {
    return error == std::errc::no_such_file_or_directory;
}

// The folder is not the one the journal was written for (copied elsewhere, say): nothing is swapped
// by guesswork.
Failure not_as_journaled(std::string_view name) {
    return Failure(std::string(name) + ": the file is not the one the journal names");
}

// Keeps the first failure of an undo that goes on past it.
struct FirstFailure {
    std::optional<std::string> text;
    void put_back_failed(std::string_view name, std::error_code error) {
        if (!text) text = "could not put back " + std::string(name) + ": " + describe_os_error(error);
    }
    void bad(std::string_view name) {
        if (!text) text = bad_path(name).error();
    }
    void foreign(std::string_view name) {
        if (!text) text = "could not put back " + not_as_journaled(name).error();
    }
};

std::error_code exchange(const fs::path& a, const fs::path& b) {
    std::error_code error;
    platform::exchange_paths(platform::without_length_limit(a), platform::without_length_limit(b), error);
    return error;
}

std::optional<std::uint64_t> identity_at(const fs::path& path) {
    const auto identity = platform::file_identity(platform::without_length_limit(path));
    if (!identity) return std::nullopt;
    return identity->id;
}

// What stands where a swapped file goes: the staged file (swapped in), the original, or neither.
enum class SwapState { In, Out, Missing, Foreign };

SwapState swap_state(const JournalMove::Swap& swap, const fs::path& to) {
    const auto at = identity_at(to);
    if (!at) return SwapState::Missing;
    if (*at == swap.staged) return SwapState::In;
    if (*at == swap.original) return SwapState::Out;
    return SwapState::Foreign;
}

Outcome<void> redo_swap(const JournalMove& move, const std::string& name, const fs::path& from,
                        const fs::path& to, Redo mode) {
    if (mode == Redo::Resume) {
        switch (swap_state(*move.swap, to)) {
            case SwapState::In:
                return {};
            case SwapState::Out:
                break;
            case SwapState::Missing:
                // The original went meanwhile: the staged file simply moves in.
                if (auto error = move_path(from, to)) return Failure(name + ": " + describe_os_error(error));
                return {};
            case SwapState::Foreign:
                return not_as_journaled(name);
        }
    }
    if (auto error = exchange(from, to)) return Failure(name + ": " + describe_os_error(error));
    return {};
}

void undo_swap(const JournalMove& move, const fs::path& from, const fs::path& to, FirstFailure& failure) {
    switch (swap_state(*move.swap, to)) {
        case SwapState::Out:
            return;
        case SwapState::In: {
            // The original waits where the staged file was.
            const auto error = identity_at(from) ? exchange(to, from) : move_path(to, from);
            if (error) failure.put_back_failed(move.to, error);
            return;
        }
        case SwapState::Missing:
            if (identity_at(from) == move.swap->original) {
                if (auto error = move_path(from, to)) failure.put_back_failed(move.to, error);
            }
            return;
        case SwapState::Foreign:
            failure.foreign(move.to);
            return;
    }
}

}  // namespace

Outcome<void> redo_moves(const MovePlan& plan, const fs::path& target, const fs::path& staging, Redo mode,
                         JobControl* control) {
    const auto& journal = plan.journal;
    if (control) control->begin(JobStage::Moving, "files", journal.moves.size() + journal.retired.size());
    for (const auto& folder : journal.folders) {
        const auto path = inside(target, folder);
        if (!path) return bad_path(folder);
        std::error_code error;
        // An existing folder is no error; a file in the way is.
        fs::create_directory(platform::without_length_limit(*path), error);
        if (error) return Failure(folder + ": " + describe_os_error(error));
    }
    for (const auto& retire : journal.retired) {
        const auto from = inside(target, retire.path);
        const auto aside = inside(staging, retire.aside);
        if (!from || !aside) return bad_path(retire.path);
        if (mode == Redo::Resume && (something_at(*aside) || !something_at(*from))) continue;
        // Gone meanwhile: nothing to take away.
        if (auto error = move_path(*from, *aside); error && !is_missing(error)) {
            return Failure(retire.path + ": " + describe_os_error(error));
        }
        if (control) control->advance(1);
    }
    for (std::size_t i = 0; i < journal.moves.size(); ++i) {
        const auto& move = journal.moves[i];
        const auto& name = i < plan.move_names.size() ? plan.move_names[i] : move.to;
        const auto from = inside(staging, move.from);
        const auto to = inside(target, move.to);
        if (!from || !to) return bad_path(move.to);
        if (move.swap) {
            if (auto swapped = redo_swap(move, name, *from, *to, mode); !swapped) return swapped;
            if (control) control->advance(1);
            continue;
        }
        if (mode == Redo::Resume && !something_at(*from)) continue;  // moved in already
        if (!move.aside.empty()) {
            const auto aside = inside(staging, move.aside);
            if (!aside) return bad_path(move.aside);
            // An aside already there is the original: never overwrite it.
            if (mode == Redo::Fresh || !something_at(*aside)) {
                if (auto error = move_path(*to, *aside); error && !is_missing(error)) {
                    return Failure(name + ": " + describe_os_error(error));
                }
            }
        }
        if (auto error = move_path(*from, *to)) return Failure(name + ": " + describe_os_error(error));
        if (control) control->advance(1);
    }
    return {};
}

Outcome<void> undo_moves(const MoveJournal& journal, const fs::path& target, const fs::path& staging) {
    FirstFailure failure;
    // Backwards, so each file goes back over the same road it came.
    for (auto move = journal.moves.rbegin(); move != journal.moves.rend(); ++move) {
        const auto from = inside(staging, move->from);
        const auto to = inside(target, move->to);
        if (!from || !to) {
            failure.bad(move->to);
            continue;
        }
        if (move->swap) {
            undo_swap(*move, *from, *to, failure);
            continue;
        }
        // The staged file is gone only once it was moved in: what stands at `to` is the new file.
        if (!something_at(*from) && something_at(*to)) {
            if (auto error = move_path(*to, *from)) {
                failure.put_back_failed(move->to, error);
                continue;
            }
        }
        if (move->aside.empty()) continue;
        const auto aside = inside(staging, move->aside);
        if (!aside) {
            failure.bad(move->aside);
            continue;
        }
        if (something_at(*aside)) {
            if (auto error = move_path(*aside, *to)) failure.put_back_failed(move->to, error);
        }
    }
    for (auto retire = journal.retired.rbegin(); retire != journal.retired.rend(); ++retire) {
        const auto path = inside(target, retire->path);
        const auto aside = inside(staging, retire->aside);
        if (!path || !aside) {
            failure.bad(retire->path);
            continue;
        }
        if (!something_at(*aside)) continue;
        if (auto error = move_path(*aside, *path)) failure.put_back_failed(retire->path, error);
    }
    // Deepest first; only empty ones go.
    for (auto folder = journal.folders.rbegin(); folder != journal.folders.rend(); ++folder) {
        if (const auto path = inside(target, *folder)) {
            std::error_code ignored;
            fs::remove(platform::without_length_limit(*path), ignored);
        }
    }
    if (failure.text) return Failure(std::move(*failure.text));
    return {};
}

namespace {

// The bookkeeping files are small; anything longer is not one a journal wrote.
constexpr std::size_t kFinalFileLimit = 64 * 1024 * 1024;

bool holds_text(const fs::path& path, std::string_view text) {
    const auto held = read_text_file(path, kFinalFileLimit);
    return held && *held == text;
}

std::optional<fs::path> final_path(const fs::path& target, std::string_view relative) {
    const auto components = components_inside(relative);
    if (!components || !is_bookkeeping_file(*components)) return std::nullopt;
    return join_inside(target, *components);
}

Outcome<void> write_final_file(const FinalFile& file, const fs::path& target) {
    const auto path = final_path(target, file.path);
    if (!path) return bad_path(file.path);
    const auto failed = [&](const fs::path& named, const std::string& text) {
        return Failure(file.failure_prefix + naming(named, text));
    };
    if (!file.keep_old_as.empty() && something_at(*path) && !holds_text(*path, file.text)) {
        const auto kept = final_path(target, file.keep_old_as);
        if (!kept) return bad_path(file.keep_old_as);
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
                    fs::remove(*path, ignored);
                }
                break;
        }
    }
    return {};
}

bool commit_written(const MoveJournal& journal, const fs::path& target) {
    bool any = false;
    for (const auto& file : journal.final_files) {
        if (file.on_failure != FinalFile::OnFailure::FailCommit) continue;
        const auto path = final_path(target, file.path);
        if (!path || !holds_text(*path, file.text)) return false;
        any = true;
    }
    return any;
}

Outcome<void> check_journal(const MoveJournal& journal, const fs::path& target, const fs::path& staging) {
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
    journaled_ = true;
    if (auto moved = redo_moves(plan_, target_, staging_, Redo::Fresh, control); !moved) {
        return undo(moved.error());
    }
    return {};
}

Outcome<void> Placement::finish(JobControl* control) {
    if (!journaled_) return {};
    if (control) control->begin(JobStage::Moving, "commit");
    const auto mark = staging_ / path_from_utf8(kCommittedName);
    if (auto marked = mark_committed(staging_); !marked) return undo(naming(mark, marked.error()));
    if (auto written = write_final_files(plan_.journal, target_); !written) {
        // The record is not written, so the step is undone after all: also by a start that finds
        // it half way, once the mark is gone.
        std::error_code ignored;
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
    return undo({});
}

Outcome<void> Placement::undo(const std::string& first_failure) {
    if (auto undone = undo_moves(plan_.journal, target_, staging_); !undone) {
        keep_ = true;
        auto text = first_failure.empty() ? undone.error() : first_failure + "; " + undone.error();
        return Failure(text + std::string(kTriesAgain));
    }
    remove_journal(staging_);
    journaled_ = false;
    if (first_failure.empty()) return {};
    return Failure(first_failure);
}

}  // namespace vortelin
