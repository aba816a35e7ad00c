#include "mods/signed_targets.hpp"

#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "support/json_text.hpp"

namespace vortelin {
namespace {

using nlohmann::json;

bool is_digest(std::string_view text) {
    if (text.size() != 64) return false;
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

std::optional<int> digits_at(std::string_view text, std::size_t at, std::size_t count) {
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

}  // namespace

std::optional<std::int64_t> parse_utc_time(std::string_view text) {
    // 2027-03-01T00:00:00Z
    if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
        text[16] != ':' || text[19] != 'Z') {
        return std::nullopt;
    }
    const auto year = digits_at(text, 0, 4);
    const auto month = digits_at(text, 5, 2);
    const auto day = digits_at(text, 8, 2);
    const auto hour = digits_at(text, 11, 2);
    const auto minute = digits_at(text, 14, 2);
    const auto second = digits_at(text, 17, 2);
    if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
    using namespace std::chrono;
    const year_month_day date{std::chrono::year(*year), std::chrono::month(static_cast<unsigned>(*month)),
                              std::chrono::day(static_cast<unsigned>(*day))};
    if (!date.ok() || *hour > 23 || *minute > 59 || *second > 59) return std::nullopt;
    const auto since_epoch =
        sys_days(date).time_since_epoch() + hours(*hour) + minutes(*minute) + seconds(*second);
    return duration_cast<seconds>(since_epoch).count();
}

std::string utc_time_text(std::int64_t seconds) {
    using namespace std::chrono;
    const sys_seconds when{std::chrono::seconds(seconds)};
    const auto day = floor<days>(when);
    const year_month_day date{day};
    const hh_mm_ss time{when - day};
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()));
    return text;
}

Outcome<SignedTargets> parse_signed_targets(std::string_view text) {
    auto document = VORTELIN_TRY(parse_json(text));
    if (!document.is_object()) return Failure("not a JSON object");
    SignedTargets list;
    const auto version = document.find("version");
    if (version == document.end() || !version->is_number_unsigned() || version->get<std::uint64_t>() == 0)
        return Failure("\"version\" is not a whole number of 1 or more");
    list.version = version->get<std::uint64_t>();
    const auto expires = parse_utc_time(string_at(document, "expires"));
    if (!expires) return Failure("\"expires\" is not a time of the form 2027-03-01T00:00:00Z");
    list.expires = *expires;
    const auto targets = document.find("targets");
    if (targets == document.end() || !targets->is_object()) return Failure("no \"targets\" object");
    for (const auto& [path, entry] : targets->items()) {
        const auto sha256 = string_at(entry, "sha256");
        if (!is_digest(sha256)) return Failure(path + ": \"sha256\" is not 64 lowercase hex digits");
        const auto size = entry.is_object() ? entry.find("size") : entry.end();
        if (size == entry.end() || !size->is_number_unsigned())
            return Failure(path + ": \"size\" is not a whole number");
        list.targets.emplace(path, SignedTarget{sha256, size->get<std::uint64_t>()});
    }
    return list;
}

Outcome<SignedTarget> signed_target(const SignedTargets& list, std::string_view path,
                                    std::string_view announced_sha256, const std::string& label) {
    const auto entry = list.targets.find(path);
    if (path.empty() || entry == list.targets.end())
        return Failure(label + std::string(kNotSignedByCommunity));
    if (!announced_sha256.empty() && announced_sha256 != entry->second.sha256)
        return Failure(label + " is not the package the community signed");
    return entry->second;
}

}  // namespace vortelin
