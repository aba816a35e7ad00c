/*
 * Keeps one small file per folder, named by a hash of the folder's path, that holds the path and a
 * set of journal identities. Both writers read the note, change it and replace it whole, so
 * identities already noted stay in it; they take no lock themselves and rely on the caller holding
 * the folder's. clear_job_in_flight drops path and identities together, and
 * folders_with_jobs_in_flight collects the paths from the notes that are left.
 */
#include "install/jobs_in_flight.hpp"

#include <algorithm>
#include <charconv>
#include <nlohmann/json.hpp>
#include <optional>

#include "platform/os.hpp"
#include "support/files.hpp"
#include "support/folder_key.hpp"
#include "support/json_text.hpp"
#include "support/sha256.hpp"

namespace vortelin {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kNotesFolder = "jobs-in-flight";
constexpr std::string_view kNoteSuffix = ".txt";
// A note holds one path and a few identities.
constexpr std::size_t kNoteLimit = 64 * 1024;

struct Note {
    std::string folder;
    std::set<std::string> journals;
};

// {"folder": "<path>", "journals": ["<identity>", ...]}; a launcher before journal identities wrote
// the path alone.
std::optional<Note> read_note(const fs::path& path) {
    const auto text = read_text_file(path, kNoteLimit);
    if (!text || text->empty()) return std::nullopt;
    auto value = parse_json(*text);
    // A bare path such as D:/Games does not parse as an object, so the whole text becomes the
    // folder, with no identities for a journal to match.
    if (!value || !value->is_object()) return Note{*text, {}};
    Note note{string_at(*value, "folder"), {}};
    if (note.folder.empty()) return std::nullopt;
    if (const auto journals = value->find("journals"); journals != value->end() && journals->is_array()) {
        for (const auto& journal : *journals) {
            if (journal.is_string()) note.journals.insert(journal.get<std::string>());
        }
    }
    return note;
}

Outcome<void> write_note(const fs::path& path, const Note& note) {
    if (auto made = create_folders(path.parent_path()); !made) return made;
    return replace_file(
        path, to_compact_json(nlohmann::json{{"folder", note.folder}, {"journals", note.journals}}));
}

// Makes the path independent of the current directory, which may be another one at the next start.
// When that fails, the path is used as given.
std::string absolute_text(const fs::path& folder) {
    std::error_code error;
    const auto absolute = fs::absolute(folder, error);
    return utf8_from_path(error ? folder : absolute);
}

fs::path note_of(const fs::path& config, const fs::path& folder) {
    const auto key = folder_key(absolute_text(folder), platform::kWindows);
    // The first 32 hex digits (128 bits) give a file name of fixed length without separators,
    // whatever the path holds. A change to the key or the digest would leave notes already on disk
    // under names that are no longer looked up.
    const auto digest = sha256_hex({reinterpret_cast<const std::uint8_t*>(key.data()), key.size()});
    return config / path_from_utf8(kNotesFolder) /
           path_from_utf8(digest.substr(0, 32) + std::string(kNoteSuffix));
}

// The writer of "<note>.part-<pid>-<n>", a note being written beside its place.
std::optional<unsigned long> writer_of_part(std::string_view name) {
    const auto part = name.find(".part-");
    if (part == std::string_view::npos) return std::nullopt;
    // Six is the length of ".part-". For "ab.txt.part-412-3" this leaves "412-3", and from_chars
    // stops at the dash with 412; no digits, or a number too large, gives none.
    name.remove_prefix(part + 6);
    unsigned long pid = 0;
    const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
    if (error != std::errc() || end == name.data()) return std::nullopt;
    return pid;
}

}  // namespace

void note_job_in_flight(const ConfigFolder& config, const fs::path& folder) {
    if (!config) return;
    const auto path = note_of(*config, folder);
    // Starts from the note already there: a fresh one would lose the identities of journals still
    // waiting in the folder.
    auto note = read_note(path).value_or(Note{});
    note.folder = absolute_text(folder);
    (void)write_note(path, note);
}

Outcome<void> note_journal(const ConfigFolder& config, const fs::path& folder, const std::string& identity) {
    if (!config) return {};
    const auto path = note_of(*config, folder);
    auto note = read_note(path).value_or(Note{});
    note.folder = absolute_text(folder);
    note.journals.insert(identity);
    if (auto written = write_note(path, note); !written) {
        return Failure("could not note the job in " + naming(path, written.error()));
    }
    return {};
}

std::set<std::string> journals_noted(const ConfigFolder& config, const fs::path& folder) {
    if (!config) return {};
    auto note = read_note(note_of(*config, folder));
    return note ? std::move(note->journals) : std::set<std::string>{};
}

void clear_job_in_flight(const ConfigFolder& config, const fs::path& folder) {
    if (!config) return;
    std::error_code ignored;
    // The identities go too, so a journal still in the folder matches nothing in journals_noted
    // afterwards.
    fs::remove(note_of(*config, folder), ignored);
}

std::vector<fs::path> folders_with_jobs_in_flight(const ConfigFolder& config) {
    std::vector<fs::path> folders;
    if (!config) return folders;
    std::error_code error;
    // A missing notes folder sets error and the loop does not run; an error midway ends it with
    // the folders found so far.
    for (fs::directory_iterator entry(*config / path_from_utf8(kNotesFolder), error), end;
         !error && entry != end; entry.increment(error)) {
        const auto name = utf8_from_path(entry->path().filename());
        // A part ends in its writer's numbers, not in the suffix, so it is not read as a note.
        // While its writer runs it stays, since it may still be moved into place.
        if (!name.ends_with(kNoteSuffix)) {
            // A note cut off while it was written beside its place, by a launcher that has ended.
            if (const auto writer = writer_of_part(name); writer && !platform::process_running(*writer)) {
                std::error_code ignored;
                fs::remove(entry->path(), ignored);
            }
            continue;
        }
        if (const auto note = read_note(entry->path())) folders.push_back(path_from_utf8(note->folder));
    }
    // Directories are read in no particular order; sorting makes the result repeatable.
    std::sort(folders.begin(), folders.end());
    return folders;
}

}  // namespace vortelin
