/*
 * Feeds redact_url a table of addresses and compares the whole returned text. Values of credential
 * parameters, in the query or after the #, and the password before the host turn into ***; the
 * rest must come back byte for byte.
 */
#include "support/redact.hpp"

#include <gtest/gtest.h>

namespace vortelin {
namespace {

TEST(RedactUrl, HidesOnlyTheValuesOfCredentials) {
    struct Case {
        std::string url;
        std::string shown;
    };
    // Parameter names match whatever their case and with or without separators, so Access_Token
    // and accesstoken both count, while monkey merely ends in key and stays. A value runs up to
    // the next & or #, hence key=c=d becomes key=***.
    const Case cases[] = {
        {"http://h/download/x?token=s3cret", "http://h/download/x?token=***"},
        {"http://h/catalog?token=abc&refresh=1", "http://h/catalog?token=***&refresh=1"},
        {"http://h/cb?state=s&code=c0de", "http://h/cb?state=s&code=***"},
        {"https://h/x?Access_Token=a&API_KEY=b&client_secret=c&X-Amz-Signature=d&pwd=e&sig=f",
         "https://h/x?Access_Token=***&API_KEY=***&client_secret=***&X-Amz-Signature=***&pwd=***&sig=***"},
        {"https://h/x?accesstoken=a&monkey=b&keyboard=c&encode=d",
         "https://h/x?accesstoken=***&monkey=b&keyboard=c&encode=d"},
        {"https://h/cb#access_token=a&expires_in=3600", "https://h/cb#access_token=***&expires_in=3600"},
        {"https://h/x?token=a#password=b", "https://h/x?token=***#password=***"},
        {"https://user:pa55@h:8080/x?q=1", "https://user:***@h:8080/x?q=1"},
        {"https://user@h/x", "https://user@h/x"},
        {"http://h/x?token=&token", "http://h/x?token=&token"},  // nothing there to hide
        {"http://h/a/token=x", "http://h/a/token=x"},            // a path, not a parameter
        {"http://h/x?q=a=b&key=c=d", "http://h/x?q=a=b&key=***"},
        {"", ""},
        {"not a url ?token=z", "not a url ?token=***"},
    };
    for (const auto& [url, shown] : cases) {
        SCOPED_TRACE(url);
        EXPECT_EQ(redact_url(url), shown);
    }
}

}  // namespace
}  // namespace vortelin
