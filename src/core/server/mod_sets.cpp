/*
 * Turns the "sets" part of a catalog answer into checked ModSet values, and converts start times
 * between UTC text and Unix seconds. Data flows from sets_from_json, which walks the list, to
 * mod_set_from_json, which accepts or refuses one element as a whole. A refusal costs that element
 * alone: its Failure text becomes a line in the dropped list. The date helpers work on plain
 * integers, without the system's clock or time zone, and no state is kept between calls.
 */
#include "server/mod_sets.hpp"

#include <nlohmann/json.hpp>
#include <set>

#include "support/json_text.hpp"

namespace vortelin {
using json = nlohmann::json;

namespace {

// Printable, and one line: a set's texts are drawn as they are.
bool plain_line(std::string_view text) {
    for (const char c : text) {
        // Where char is signed, UTF-8 bytes from 0x80 up would be negative and fail the test
        // below; the cast lets accented letters pass.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) return false;
    }
    return true;
}

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day) {
    // Years are counted from March, so January and February belong to the year before and a leap
    // day falls at the very end.
    year -= month <= 2 ? 1 : 0;
    // Division truncates toward zero, so negative years are shifted first to land in the right
    // 400-year era.
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto year_of_era = static_cast<unsigned>(year - era * 400);
    // March counts as month 0 and January as 10. For 8 January: (153 * 10 + 2) / 5 + 8 - 1 = 313
    // days after 1 March.
    const unsigned day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const unsigned day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    // An era has 146097 days, and 719468 is the day number of 1970-01-01 in this count. 2027-01-08
    // gives 5 * 146097 + 9809 - 719468 = 20826.
    return era * 146097 + static_cast<std::int64_t>(day_of_era) - 719468;
}

// Does no bounds check: the caller must ensure that at + count lies within the text. Signs and
// spaces are refused like other non-digits.
std::optional<unsigned> digits(std::string_view text, std::size_t at, std::size_t count) {
    unsigned value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        value = value * 10 + static_cast<unsigned>(text[i] - '0');
    }
    return value;
}

// Runs before the element has been validated, so it checks the name itself; an unfit name is left
// out and the set is then identified by its number alone.
std::string quoted_name(const json& element) {
    const auto name = string_at(element, "name");
    if (name.empty() || name.size() > kSetNameLimit || !plain_line(name)) return {};
    return " (\"" + name + "\")";
}

}  // namespace

std::optional<std::int64_t> set_start_from_text(std::string_view text) {
    // The length is tested first, which makes the fixed indexes here and in the digits calls
    // valid.
    if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
        text[16] != ':' || text[19] != 'Z')
        return std::nullopt;
    const auto year = digits(text, 0, 4);
    const auto month = digits(text, 5, 2);
    const auto day = digits(text, 8, 2);
    const auto hour = digits(text, 11, 2);
    const auto minute = digits(text, 14, 2);
    const auto second = digits(text, 17, 2);
    if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
    if (*month < 1 || *month > 12 || *day < 1 || *hour > 23 || *minute > 59 || *second > 59)
        return std::nullopt;
    static constexpr unsigned kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (*year % 4 == 0 && *year % 100 != 0) || *year % 400 == 0;
    // The table allows 29 days in February, so 29 February needs the extra leap test: 2000 passes,
    // 2100 does not.
    if (*day > kDays[*month - 1] || (*month == 2 && *day == 29 && !leap)) return std::nullopt;
    return days_from_civil(*year, *month, *day) * 86400 + *hour * 3600 + *minute * 60 + *second;
}

std::string set_start_text(std::int64_t seconds) {
    // Rounds down, also before 1970: -1 second gives day -1 and 86399 seconds into it, hence
    // 23:59:59.
    auto days = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
    const auto of_day = seconds - days * 86400;
    // Civil date from days since the epoch (the inverse of days_from_civil).
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const auto day_of_era = static_cast<unsigned>(days - era * 146097);
    // The corrections take out leap days before dividing by 365. Day 1460, a 29 February, gives
    // 1459 / 365 = 3; uncorrected it would already be year 4.
    const unsigned year_of_era =
        (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const unsigned day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    const unsigned mp = (5 * day_of_year + 2) / 153;
    const unsigned day = day_of_year - (153 * mp + 2) / 5 + 1;
    const unsigned month = mp < 10 ? mp + 3 : mp - 9;
    const auto year = static_cast<std::int64_t>(year_of_era) + era * 400 + (month <= 2 ? 1 : 0);
    const auto padded = [](std::int64_t value, std::size_t width) {
        auto text = std::to_string(value);
        if (text.size() < width) text.insert(0, width - text.size(), '0');
        return text;
    };
    return padded(year, 4) + "-" + padded(month, 2) + "-" + padded(day, 2) + "T" + padded(of_day / 3600, 2) +
           ":" + padded(of_day / 60 % 60, 2) + ":" + padded(of_day % 60, 2) + "Z";
}

Outcome<ModSet> mod_set_from_json(const json& element) {
    // Checked first because find on a non-object simply finds nothing, which would be reported as
    // a missing name.
    if (!element.is_object()) return Failure("not an object");
    ModSet set;
    const auto name = element.find("name");
    // get_ref throws on another type, so the string test has to come before it.
    if (name == element.end() || !name->is_string() || name->get_ref<const std::string&>().empty())
        return Failure("no name");
    set.name = name->get<std::string>();
    if (set.name.size() > kSetNameLimit) return Failure("a name longer than 80 characters");
    if (!plain_line(set.name)) return Failure("a name with a line break or a control character");

    // An explicit null counts as absent, here as for the note and the region; a wrong type refuses
    // the whole set.
    if (const auto starts = element.find("starts"); starts != element.end() && !starts->is_null()) {
        if (!starts->is_string()) return Failure("a start time that is not a text");
        set.starts = set_start_from_text(starts->get_ref<const std::string&>());
        if (!set.starts) return Failure("a start time not of the form YYYY-MM-DDTHH:MM:SSZ");
    }
    if (const auto note = element.find("note"); note != element.end() && !note->is_null()) {
        if (!note->is_string()) return Failure("a note that is not a text");
        set.note = note->get<std::string>();
        if (set.note.size() > kSetNoteLimit) return Failure("a note longer than 200 characters");
        if (!plain_line(set.note)) return Failure("a note of more than one line");
    }
    const auto game = element.find("gameVersion");
    if (game == element.end() || !game->is_string() || game->get_ref<const std::string&>().empty())
        return Failure("no game version");
    set.game_version = game->get<std::string>();
    if (!plain_line(set.game_version)) return Failure("a game version with a control character");
    if (const auto region = element.find("region"); region != element.end() && !region->is_null()) {
        if (!region->is_boolean()) return Failure("a region that is not true or false");
        set.region = region->get<bool>();
    }

    const auto mods = element.find("mods");
    if (mods == element.end() || !mods->is_array()) return Failure("no mod list");
    if (mods->empty()) return Failure("no mods");
    if (mods->size() > kSetModsLimit) return Failure("more than 100 mods");
    std::set<std::string> seen;
    for (const auto& mod : *mods) {
        SetMod entry{string_at(mod, "id"), string_at(mod, "version")};
        if (entry.id.empty()) return Failure("a mod without an id");
        if (!plain_line(entry.id)) return Failure("a mod id with a control character");
        // The id may appear in this and the later messages because it has just passed plain_line;
        // a bad version is not quoted.
        if (entry.version.empty()) return Failure("a mod without a version (" + entry.id + ")");
        if (!plain_line(entry.version))
            return Failure("a version with a control character (" + entry.id + ")");
        // Compares ids alone, so the same id with two different versions is also refused. The set
        // keeps its own copy, as entry is moved away next.
        if (!seen.insert(entry.id).second) return Failure(entry.id + " twice");
        set.mods.push_back(std::move(entry));
    }
    return set;
}

SetsRead sets_from_json(const json& answer) {
    SetsRead read;
    if (!answer.is_object()) return read;
    const auto sets = answer.find("sets");
    if (sets == answer.end()) return read;
    if (!sets->is_array()) {
        read.dropped.emplace_back("sets: not a list");
        return read;
    }
    std::set<std::string> names;
    std::size_t number = 0;
    for (const auto& element : *sets) {
        // Counts dropped elements too, so the number in a reason is the position in the server's
        // list, starting at 1.
        ++number;
        const auto which = "set " + std::to_string(number) + quoted_name(element);
        auto set = mod_set_from_json(element);
        if (!set) {
            read.dropped.push_back(which + ": " + set.error());
        } else if (!names.insert(set->name).second) {
            read.dropped.push_back(which + ": a second set of that name");
        } else {
            read.sets.push_back(std::move(*set));
        }
    }
    return read;
}

}  // namespace vortelin
