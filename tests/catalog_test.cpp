#include "server/catalog.hpp"

#include <gtest/gtest.h>

#include "support/faulty_server.hpp"
#include "support/free_port.hpp"
#include "support/loopback_server.hpp"

namespace vortelin {
namespace {

using testing::LoopbackServer;

struct Answer {
    std::string body;
    int status = 200;
};

CatalogOutcome fetch_answer(const Answer& answer) {
    LoopbackServer server;
    server.serve_text("/catalog", answer.body, "application/json", answer.status);
    server.start();
    return fetch_catalog(server.base_url(), std::nullopt, false);
}

TEST(Catalog, ReadsEveryModAndTheUsableGames) {
    const CatalogMod empty_mod{};
    struct Case {
        std::string_view name;
        std::string body;
        std::vector<CatalogMod> mods;
        std::vector<CatalogGame> games;
    };
    const Case cases[] = {
        {"only an empty mod list", R"({"mods":[]})", {}, {}},
        {"every field",
         R"({"mods":[{"id":"tou","name":"Town Of Us","summary":"Roles","version":"1.1","file":"mods/tou.zip",
                      "sha256":"ab12","gameVersions":["2021.4.12","2021.3.5"],"extra":true}],
             "games":[{"version":"2021.4.12","file":"games/2021.4.12.zip","sha256":"cd34"}]})",
         {{"tou", "Town Of Us", "Roles", "1.1", "mods/tou.zip", "ab12", {"2021.4.12", "2021.3.5"}}},
         {{"2021.4.12", "games/2021.4.12.zip", "cd34"}}},
        {"numbers are not texts", R"({"mods":[{"id":7,"name":"Seven"}]})", {{.name = "Seven"}}, {}},
        {"only string versions",
         R"({"mods":[{"id":"a","gameVersions":["2021.4.14",5,null]}]})",
         {{.id = "a", .game_versions = {"2021.4.14"}}},
         {}},
        {"versions not a list", R"({"mods":[{"id":"a","gameVersions":"2021.4.14"}]})", {{.id = "a"}}, {}},
        {"no element skipped", R"({"mods":[1,"x",null,[],{}]})", std::vector<CatalogMod>(5, empty_mod), {}},
        {"games need a version and a file",
         R"({"mods":[],"games":[{"version":"2021.3.5"},{"file":"g.zip"},{"version":"","file":"g.zip"},
                                 {"version":"2021.3.5","file":"g.zip"},7,{"version":"2021.4.12","file":"h.zip","sha256":1}]})",
         {},
         {{"2021.3.5", "g.zip", ""}, {"2021.4.12", "h.zip", ""}}},
        {"games not a list", R"({"mods":[],"games":{"version":"2021.3.5","file":"g.zip"}})", {}, {}},
    };
    for (const auto& [name, body, mods, games] : cases) {
        SCOPED_TRACE(name);
        auto catalog = fetch_answer({body});
        ASSERT_TRUE(catalog) << catalog.error().text;
        EXPECT_EQ(catalog->mods, mods);
        EXPECT_EQ(catalog->games, games);
    }
}

// The texts are the player's; the kinds decide whether a stored session survives.
TEST(Catalog, NamesWhatWentWrongAndWhetherTheServerAnswered) {
    using enum CatalogFailureKind;
    struct Case {
        Answer answer;
        std::string failure;  // after the server's base URL is filled in for "{url}"
        CatalogFailureKind kind;
    };
    const Case cases[] = {
        {{R"({"error":"nope"})", 401}, "server not reachable: {url}/catalog: status code 401", Refused},
        {{R"({"error":"nope"})", 403}, "server not reachable: {url}/catalog: status code 403", Refused},
        {{"gone", 404}, "server not reachable: {url}/catalog: status code 404", NotACatalog},
        {{"oops", 500}, "server not reachable: {url}/catalog: status code 500", ServerError},
        {{"later", 503}, "server not reachable: {url}/catalog: status code 503", ServerError},
        {{"not json"}, "invalid catalog: expected value at line 1 column 2", NotACatalog},
        {{R"({"mods":[]} [])"}, "invalid catalog: trailing characters at line 1 column 13", NotACatalog},
        {{"{\"mods\":[\"\xff\"]}"}, "invalid catalog: stream did not contain valid UTF-8", NotACatalog},
        {{R"({"games":[]})"}, "catalog has no mod list", NotACatalog},
        {{R"({"mods":{}})"}, "catalog has no mod list", NotACatalog},
        {{R"([{"mods":[]}])"}, "catalog has no mod list", NotACatalog},
        {{"\"mods\""}, "catalog has no mod list", NotACatalog},
    };
    for (const auto& [answer, failure, kind] : cases) {
        SCOPED_TRACE(answer.body);
        LoopbackServer server;
        server.serve_text("/catalog", answer.body, "application/json", answer.status);
        server.start();
        auto catalog = fetch_catalog(server.base_url(), std::nullopt, false);
        ASSERT_FALSE(catalog);
        auto expected = failure;
        if (auto at = expected.find("{url}"); at != std::string::npos)
            expected.replace(at, 5, server.base_url());
        EXPECT_EQ(catalog.error().text, expected);
        EXPECT_EQ(catalog.error().kind, kind);
    }

    const auto down = "http://127.0.0.1:" + std::to_string(testing::free_port());
    auto unreachable = fetch_catalog(down, "t0ken", true);
    ASSERT_FALSE(unreachable);
    EXPECT_TRUE(unreachable.error().text.starts_with("server not reachable: " + down +
                                                     "/catalog?token=***&refresh=1: Connection Failed: "))
        << unreachable.error().text;
    EXPECT_EQ(unreachable.error().text.find("t0ken"), std::string::npos);
    EXPECT_EQ(unreachable.error().kind, NoAnswer);

    // An answer broken off half-way is no answer either.
    testing::FaultyServer cut(testing::Fault::CutShort, R"({"mods":[)", 100);
    auto broken = fetch_catalog(cut.url(""), std::nullopt, false);
    ASSERT_FALSE(broken);
    EXPECT_TRUE(broken.error().text.starts_with("invalid catalog: ")) << broken.error().text;
    EXPECT_EQ(broken.error().kind, NoAnswer);
    EXPECT_TRUE(keeps_session(NoAnswer) && keeps_session(ServerError));
    EXPECT_FALSE(keeps_session(Refused) || keeps_session(NotACatalog));
}

TEST(Catalog, SendsTheTokenVerbatim) {
    struct Case {
        std::optional<std::string> token;
        bool refresh;
        std::string target;
    };
    const Case cases[] = {
        {std::nullopt, false, "/catalog"},
        {std::nullopt, true, "/catalog"},
        {"abc", false, "/catalog?token=abc"},
        {"abc", true, "/catalog?token=abc&refresh=1"},
        {"a%2F&b=c", true, "/catalog?token=a%2F&b=c&refresh=1"},
        // Not encoded, so a number sign starts the fragment, which never leaves the client.
        {"a&b#c", true, "/catalog?token=a&b"},
    };
    for (const auto& [token, refresh, target] : cases) {
        SCOPED_TRACE(target);
        LoopbackServer server;
        server.serve_text("/catalog", R"({"mods":[]})");
        server.start();
        ASSERT_TRUE(fetch_catalog(server.base_url(), token, refresh));
        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].method, "GET");
        EXPECT_EQ(requests[0].target, target);
    }
}

}  // namespace
}  // namespace vortelin
