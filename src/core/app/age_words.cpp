#include "app/age_words.hpp"

#include <chrono>
#include <cstdio>

#include "support/text.hpp"

namespace vortelin {
namespace {

constexpr std::int64_t kMinute = 60;
constexpr std::int64_t kHour = 60 * kMinute;
constexpr std::int64_t kDay = 24 * kHour;
// Two computers' clocks, or a clock set by hand, are a little apart.
constexpr std::int64_t kClockSlack = 5 * kMinute;

}  // namespace

std::optional<std::string> age_words(std::int64_t then, std::int64_t now) {
    const auto ago = now - then;
    if (ago < -kClockSlack) return std::nullopt;
    if (ago < kMinute) return "just now";
    if (ago < kHour) return counted(ago / kMinute, "minute", "minutes") + " ago";
    if (ago < kDay) return counted(ago / kHour, "hour", "hours") + " ago";
    return counted(ago / kDay, "day", "days") + " ago";
}

std::string length_words(std::int64_t seconds) {
    if (seconds < kMinute) return "less than a minute";
    const auto two = [](std::int64_t big, std::string_view big_one, std::string_view big_many,
                        std::int64_t small, std::string_view small_one, std::string_view small_many) {
        auto text = counted(big, big_one, big_many);
        if (small > 0) text += " " + counted(small, small_one, small_many);
        return text;
    };
    if (seconds < kHour) return counted(seconds / kMinute, "minute", "minutes");
    if (seconds < kDay)
        return two(seconds / kHour, "hour", "hours", seconds % kHour / kMinute, "minute", "minutes");
    return two(seconds / kDay, "day", "days", seconds % kDay / kHour, "hour", "hours");
}

std::string utc_minute_text(std::int64_t seconds) {
    using namespace std::chrono;
    const sys_seconds moment{std::chrono::seconds(seconds)};
    const auto day = floor<days>(moment);
    const year_month_day date{day};
    const hh_mm_ss time{moment - day};
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u %02d:%02d UTC", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()));
    return text;
}

}  // namespace vortelin
