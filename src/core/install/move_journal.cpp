/*
 * Turns a MoveJournal into JSON text and back, and keeps it in a staging folder beside a second
 * file whose mere presence marks it as committed. The identity has to come from
 * new_journal_identity and be set before write_journal, which does not check it, while
 * parse_journal refuses a journal without a well-formed one. read_journal limits the size and
 * hands the text to parse_journal, which gives the complete journal or an error, never a part of
 * one. journal_text and parse_journal must agree on the order of the cells in each row.
 */
#include "install/move_journal.hpp"

#include <openssl/rand.h>

#include <charconv>
#include <nlohmann/json.hpp>

#include "support/files.hpp"
#include "support/json_text.hpp"

namespace vortelin {
namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

// 2: the identity and the final files as a list.
constexpr int kFormat = 2;
// A journal lists every file of a package two or three times, some hundred bytes each, and the
// bookkeeping files whole: a few MiB for the largest game package.
constexpr std::uintmax_t kJournalLimit = 32 * 1024 * 1024;
// Written as 32 hex digits. is_identity derives its length from this too, so another value makes
// journals already on disk unreadable.
constexpr std::size_t kIdentityBytes = 16;

// The position is the enumerator's value: on_failure_in and journal_text cast between the two, so
// the order must follow FinalFile::OnFailure, and a new enumerator needs its name here or
// journal_text would read past the end.
constexpr std::string_view kOnFailureNames[] = {"fail", "ignore", "remove"};

std::optional<FinalFile::OnFailure> on_failure_in(std::string_view text) {
    for (std::size_t i = 0; i < std::size(kOnFailureNames); ++i) {
        if (text == kOnFailureNames[i]) return static_cast<FinalFile::OnFailure>(i);
    }
    return std::nullopt;
}

bool is_identity(std::string_view text) {
    if (text.size() != 2 * kIdentityBytes) return false;
    for (const char c : text) {
        // Lower case only, as new_journal_identity writes it. Identities are kept and matched as
        // plain text, where "A7" and "a7" would be two different ones.
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

std::optional<std::uint64_t> number_in(std::string_view text) {
    std::uint64_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    // from_chars stops at the first character that is no digit, so without the look at end "12x"
    // would pass as 12. A sign, or a value beyond 64 bits, gives none as well.
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return number;
}

// "<staged>:<original>"
std::optional<JournalMove::Swap> swap_in(std::string_view text) {
    // "120:95" gives staged 120 and original 95. A second colon falls into the right half, where
    // number_in refuses it.
    const auto colon = text.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const auto staged = number_in(text.substr(0, colon));
    const auto original = number_in(text.substr(colon + 1));
    if (!staged || !original) return std::nullopt;
    return JournalMove::Swap{*staged, *original};
}

// Each row of a list is an array of `width` texts, or `width` + 1 where the last is optional.
Outcome<std::vector<std::vector<std::string>>> read_rows(const json& object, const char* key,
                                                         std::size_t width, bool one_more = false) {
    std::vector<std::vector<std::string>> rows;
    const auto found = object.find(key);
    // A list with no rows is still written as an empty array, so a missing key means a damaged
    // journal and must not pass for one with nothing to do.
    if (found == object.end() || !found->is_array()) return Failure(std::string("journal: no ") + key);
    rows.reserve(found->size());
    for (const auto& row : *found) {
        // parse_journal indexes the cells without looking because of this check: with width 3 and
        // one_more, a row has three or four cells, and two or five are refused.
        if (!row.is_array() || (row.size() != width && !(one_more && row.size() == width + 1))) {
            return Failure(std::string("journal: bad row in ") + key);
        }
        std::vector<std::string> texts;
        for (const auto& cell : row) {
            if (!cell.is_string()) return Failure(std::string("journal: bad row in ") + key);
            texts.push_back(cell.get<std::string>());
        }
        rows.push_back(std::move(texts));
    }
    return rows;
}

}  // namespace

Outcome<std::string> new_journal_identity() {
    unsigned char bytes[kIdentityBytes];
    // RAND_bytes returns 1 only on success; after anything else the bytes must not be used as an
    // identity.
    if (RAND_bytes(bytes, sizeof bytes) != 1)
        return Failure(std::string("could not make a random journal identity"));
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    for (const auto byte : bytes) {
        // High half first, and both halves even when zero: 0xa7 becomes "a7" and 0x05 becomes
        // "05", so the text has the fixed length is_identity asks for.
        text += kHex[byte >> 4];
        text += kHex[byte & 0xf];
    }
    return text;
}

std::string journal_text(const MoveJournal& journal) {
    json moves = json::array();
    for (const auto& move : journal.moves) {
        auto row = json::array({move.from, move.to, move.aside});
        // Both numbers go into one text cell, since read_rows accepts only strings. Without a swap
        // the row ends at three cells, which is how parse_journal tells the two kinds apart.
        if (move.swap)
            row.push_back(std::to_string(move.swap->staged) + ":" + std::to_string(move.swap->original));
        moves.push_back(std::move(row));
    }
    json retired = json::array();
    for (const auto& retire : journal.retired) retired.push_back(json::array({retire.path, retire.aside}));
    json final_files = json::array();
    for (const auto& file : journal.final_files) {
        final_files.push_back(
            json::array({file.path, file.text, kOnFailureNames[static_cast<std::size_t>(file.on_failure)],
                         file.keep_old_as, file.failure_prefix}));
    }
    return to_compact_json(json{{"format", kFormat},
                                {"identity", journal.identity},
                                {"label", journal.label},
                                {"folders", journal.folders},
                                {"retired", std::move(retired)},
                                {"moves", std::move(moves)},
                                {"final", std::move(final_files)}});
}

Outcome<MoveJournal> parse_journal(std::string_view text) {
    auto value = parse_json(text);
    if (!value) return Failure("journal: " + value.error());
    if (!value->is_object()) return Failure(std::string("journal: not an object"));
    const auto format = value->find("format");
    // Checked before the lists are read: rows of another format could have the same widths and a
    // different meaning.
    if (format == value->end() || !format->is_number_integer() || format->get<int>() != kFormat) {
        return Failure(std::string("journal: unknown format"));
    }
    MoveJournal journal;
    journal.identity = string_at(*value, "identity");
    if (!is_identity(journal.identity)) return Failure(std::string("journal: no identity"));
    journal.label = string_at(*value, "label");
    const auto folders = value->find("folders");
    if (folders == value->end() || !folders->is_array()) return Failure(std::string("journal: no folders"));
    for (const auto& folder : *folders) {
        if (!folder.is_string()) return Failure(std::string("journal: bad row in folders"));
        journal.folders.push_back(folder.get<std::string>());
    }
    auto retired = read_rows(*value, "retired", 2);
    if (!retired) return Failure(std::move(retired.error()));
    for (auto& row : *retired) journal.retired.push_back({std::move(row[0]), std::move(row[1])});
    auto moves = read_rows(*value, "moves", 3, true);
    if (!moves) return Failure(std::move(moves.error()));
    for (auto& row : *moves) {
        JournalMove move{std::move(row[0]), std::move(row[1]), std::move(row[2]), std::nullopt};
        if (row.size() == 4) {
            move.swap = swap_in(row[3]);
            // Fails the whole journal, because dropping an unreadable fourth cell would turn a
            // swap into a plain move.
            if (!move.swap) return Failure(std::string("journal: bad row in moves"));
        }
        journal.moves.push_back(std::move(move));
    }
    auto final_files = read_rows(*value, "final", 5);
    if (!final_files) return Failure(std::move(final_files.error()));
    for (auto& row : *final_files) {
        const auto on_failure = on_failure_in(row[2]);
        // A word that is not in kOnFailureNames is refused, not replaced by a default, as it
        // decides what happens when this file cannot be written.
        if (!on_failure) return Failure(std::string("journal: bad row in final"));
        journal.final_files.push_back(
            {std::move(row[0]), std::move(row[1]), *on_failure, std::move(row[3]), std::move(row[4])});
    }
    return journal;
}

Outcome<void> write_journal(const fs::path& staging, const MoveJournal& journal) {
    return replace_file(staging / path_from_utf8(kJournalName), journal_text(journal));
}

Outcome<MoveJournal> read_journal(const fs::path& staging) {
    const auto path = staging / path_from_utf8(kJournalName);
    std::error_code error;
    // Turns away an oversized file before any of it is read. When the size cannot be had, the read
    // below goes ahead under the same limit and supplies the error text.
    if (const auto size = fs::file_size(path, error); !error && size > kJournalLimit) {
        return Failure("journal: " + std::string(kTooBigToRead));
    }
    auto text = read_text_file(path, kJournalLimit);
    if (!text) return Failure("journal: " + text.error());
    return parse_journal(*text);
}

bool has_journal(const fs::path& staging) {
    std::error_code error;
    // Asks about the entry itself, not what a link points to, and not about the content: a journal
    // that cannot be parsed still counts as there, and read_journal tells what is wrong with it.
    return fs::exists(fs::symlink_status(staging / path_from_utf8(kJournalName), error));
}

Outcome<void> mark_committed(const fs::path& staging) {
    // Left empty because is_committed looks only at whether the file exists.
    return replace_file(staging / path_from_utf8(kCommittedName), std::string_view());
}

bool is_committed(const fs::path& staging) {
    std::error_code error;
    return fs::exists(fs::symlink_status(staging / path_from_utf8(kCommittedName), error));
}

void remove_journal(const fs::path& staging) {
    std::error_code ignored;
    // The journal goes before the marker: a stop between the two leaves a marker alone, where the
    // other order would leave a committed journal that looks uncommitted.
    fs::remove(staging / path_from_utf8(kJournalName), ignored);
    fs::remove(staging / path_from_utf8(kCommittedName), ignored);
}

}  // namespace vortelin
