#include "install/move_journal.hpp"

#include <charconv>
#include <nlohmann/json.hpp>

#include "support/files.hpp"
#include "support/json_text.hpp"

namespace vortelin {
namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

constexpr int kFormat = 1;
// A journal lists every file of a package twice or three times; far below this in practice.
constexpr std::size_t kJournalLimit = 256 * 1024 * 1024;

json optional_text(const std::optional<std::string>& text) {
    return text ? json(*text) : json(nullptr);
}

Outcome<std::optional<std::string>> read_optional_text(const json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) return std::optional<std::string>();
    if (!found->is_string()) return Failure(std::string("journal: ") + key + " is not a text");
    return std::optional<std::string>(found->get<std::string>());
}

std::optional<std::uint64_t> number_in(std::string_view text) {
    std::uint64_t number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return number;
}

// "<staged>:<original>"
std::optional<JournalMove::Swap> swap_in(std::string_view text) {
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
    if (found == object.end() || !found->is_array()) return Failure(std::string("journal: no ") + key);
    rows.reserve(found->size());
    for (const auto& row : *found) {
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

std::string journal_text(const MoveJournal& journal) {
    json moves = json::array();
    for (const auto& move : journal.moves) {
        auto row = json::array({move.from, move.to, move.aside});
        if (move.swap)
            row.push_back(std::to_string(move.swap->staged) + ":" + std::to_string(move.swap->original));
        moves.push_back(std::move(row));
    }
    json retired = json::array();
    for (const auto& retire : journal.retired) retired.push_back(json::array({retire.path, retire.aside}));
    return to_compact_json(json{{"format", kFormat},
                                {"label", journal.label},
                                {"folders", journal.folders},
                                {"retired", std::move(retired)},
                                {"moves", std::move(moves)},
                                {"record", optional_text(journal.record)},
                                {"versions", optional_text(journal.versions)},
                                {"digests", optional_text(journal.digests)}});
}

Outcome<MoveJournal> parse_journal(std::string_view text) {
    auto value = parse_json(text);
    if (!value) return Failure("journal: " + value.error());
    if (!value->is_object()) return Failure(std::string("journal: not an object"));
    const auto format = value->find("format");
    if (format == value->end() || !format->is_number_integer() || format->get<int>() != kFormat) {
        return Failure(std::string("journal: unknown format"));
    }
    MoveJournal journal;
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
            if (!move.swap) return Failure(std::string("journal: bad row in moves"));
        }
        journal.moves.push_back(std::move(move));
    }
    auto record = read_optional_text(*value, "record");
    if (!record) return Failure(std::move(record.error()));
    journal.record = std::move(*record);
    auto versions = read_optional_text(*value, "versions");
    if (!versions) return Failure(std::move(versions.error()));
    journal.versions = std::move(*versions);
    // Journals of launchers that kept no digests have none.
    auto digests = read_optional_text(*value, "digests");
    if (!digests) return Failure(std::move(digests.error()));
    journal.digests = std::move(*digests);
    return journal;
}

Outcome<void> write_journal(const fs::path& staging, const MoveJournal& journal) {
    return replace_file(staging / path_from_utf8(kJournalName), journal_text(journal));
}

Outcome<MoveJournal> read_journal(const fs::path& staging) {
    auto text = read_text_file(staging / path_from_utf8(kJournalName), kJournalLimit);
    if (!text) return Failure("journal: " + text.error());
    return parse_journal(*text);
}

bool has_journal(const fs::path& staging) {
    std::error_code error;
    return fs::exists(fs::symlink_status(staging / path_from_utf8(kJournalName), error));
}

Outcome<void> mark_committed(const fs::path& staging) {
    return replace_file(staging / path_from_utf8(kCommittedName), std::string_view());
}

bool is_committed(const fs::path& staging) {
    std::error_code error;
    return fs::exists(fs::symlink_status(staging / path_from_utf8(kCommittedName), error));
}

void remove_journal(const fs::path& staging) {
    std::error_code ignored;
    fs::remove(staging / path_from_utf8(kJournalName), ignored);
    fs::remove(staging / path_from_utf8(kCommittedName), ignored);
}

}  // namespace vortelin
