#pragma once

// Times as a player reads them: how long ago, how long, and when.

#include <cstdint>
#include <optional>
#include <string>

namespace vortelin {

// How long before now a moment was: "just now", "1 minute ago", "5 hours ago", "3 days ago",
// rounded down. None when it lies ahead by more than a few minutes: a clock set back, or a time
// from a file that is wrong.
std::optional<std::string> age_words(std::int64_t then, std::int64_t now);

// "less than a minute", "12 minutes", "1 hour 5 minutes", "2 days 3 hours": how long a game ran.
std::string length_words(std::int64_t seconds);

// "2027-01-04 16:20 UTC".
std::string utc_minute_text(std::int64_t seconds);

}  // namespace vortelin
