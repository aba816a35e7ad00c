// Which failure texts name a refused token (401, 403), as the HTTP client describes statuses.
#include <gtest/gtest.h>

#include "server/http_client.hpp"

namespace vortelin {
namespace {

// Feeds finished failure texts to names_refusal, which has only the wording to go by, and checks
// that just the statuses 401 and 403 count.
TEST(NamesRefusal, OnlyA401Or403AsTheClientDescribesIt) {
    // A redirect note may follow the number, but another digit may not: 4010 merely begins with
    // 401. The same words quoted inside a mod's name don't count either.
    const std::pair<const char*, bool> cases[] = {
        {"could not download Mod a: http://s/download/a?token=***: status code 401", true},
        {"could not download Mod a: http://s/download/a?token=***: status code 403", true},
        {"http://s/files/a.zip: status code 403 (redirected from http://s/download/a?token=***)", true},
        {"could not download Mod a: http://s/download/a?token=***: status code 404", false},
        {"could not download Mod a: http://s/download/a: status code 500", false},
        {"http://s/x: status code 4010", false},
        {"a mod named \"status code 401\" failed", false},
        {"http://s/x: Connection Failed: Failed to connect", false},
    };
    for (const auto& [text, refused] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(names_refusal(text), refused);
    }
}

}  // namespace
}  // namespace vortelin
