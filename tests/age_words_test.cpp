// How long ago, how long and when, in the words the attribution line and the report use.
#include "app/age_words.hpp"

#include <gtest/gtest.h>

namespace vortelin {
namespace {

constexpr std::int64_t kNow = 1767542400;  // 2026-01-04 16:00 UTC

TEST(AgeWords, Table) {
    struct Case {
        std::int64_t ago;
        std::optional<std::string> words;
    };
    for (const auto& [ago, words] : {Case{0, "just now"},
                                     {59, "just now"},
                                     {60, "1 minute ago"},
                                     {119, "1 minute ago"},
                                     {45 * 60, "45 minutes ago"},
                                     {3600, "1 hour ago"},
                                     {2 * 3600 + 59 * 60, "2 hours ago"},
                                     {23 * 3600 + 3599, "23 hours ago"},
                                     {86400, "1 day ago"},
                                     {40 * 86400 + 3600, "40 days ago"},
                                     // A clock a little behind another's is still "just now".
                                     {-4 * 60, "just now"},
                                     {-6 * 60, std::nullopt},
                                     {-400 * 86400, std::nullopt}}) {
        SCOPED_TRACE(ago);
        EXPECT_EQ(age_words(kNow - ago, kNow), words);
    }
}

TEST(LengthWords, Table) {
    struct Case {
        std::int64_t seconds;
        const char* words;
    };
    for (const auto& [seconds, words] : {Case{-5, "less than a minute"},
                                         {0, "less than a minute"},
                                         {59, "less than a minute"},
                                         {60, "1 minute"},
                                         {12 * 60 + 30, "12 minutes"},
                                         {3600, "1 hour"},
                                         {3600 + 5 * 60, "1 hour 5 minutes"},
                                         {2 * 3600 + 60, "2 hours 1 minute"},
                                         {86400, "1 day"},
                                         {2 * 86400 + 3 * 3600 + 59, "2 days 3 hours"}}) {
        SCOPED_TRACE(seconds);
        EXPECT_EQ(length_words(seconds), words);
    }
}

TEST(UtcMinuteText, Table) {
    EXPECT_EQ(utc_minute_text(kNow), "2026-01-04 16:00 UTC");
    EXPECT_EQ(utc_minute_text(kNow + 59), "2026-01-04 16:00 UTC");
    EXPECT_EQ(utc_minute_text(951782400), "2000-02-29 00:00 UTC");
    EXPECT_EQ(utc_minute_text(1735689599), "2024-12-31 23:59 UTC");
}

}  // namespace
}  // namespace vortelin
