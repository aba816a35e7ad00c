// Sets of mods: their form in the catalog answer, the plan of a folder against one, and the code a
// host hands to other players.
#include "server/mod_sets.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "mods/set_code.hpp"
#include "mods/set_plan.hpp"
#include "server/catalog.hpp"
#include "support/loopback_server.hpp"

namespace vortelin {
namespace {

using nlohmann::json;

// Runs sets along their whole path: JSON in a catalog answer becomes a ModSet, a set and a folder
// become a plan with one status line, and a set or a folder becomes a code that parses back. The
// JSON tests share this valid set, alone or as the good neighbour of a broken one. The plan and
// code tests build their input with the small helpers in the middle. Most tests are tables
// compared with exact texts, so rewording a message means changing the table too.
constexpr std::string_view kGoodSet =
    R"({"name":"Friday night","starts":"2027-01-08T19:00:00Z","note":"Bring snacks","gameVersion":"2021.4.12",
        "region":true,"mods":[{"id":"a","version":"2.0"},{"id":"b","version":"1.5"}]})";

TEST(ModSets, ReadsAWholeSet) {
    auto set = mod_set_from_json(json::parse(kGoodSet));
    ASSERT_TRUE(set) << set.error();
    EXPECT_EQ(set->name, "Friday night");
    // This check and the next only show that the two conversions agree with each other; a shift
    // made by both would pass them.
    EXPECT_EQ(set->starts, set_start_from_text("2027-01-08T19:00:00Z"));
    EXPECT_EQ(set_start_text(*set->starts), "2027-01-08T19:00:00Z");
    // Pins the value itself, in UTC seconds: 20826 days since 1970 times 86400 is 1799366400, and
    // 19 hours add 68400.
    EXPECT_EQ(*set->starts, 1799434800);
    EXPECT_EQ(set->note, "Bring snacks");
    EXPECT_EQ(set->game_version, "2021.4.12");
    EXPECT_TRUE(set->region);
    EXPECT_EQ(set->mods, (std::vector<SetMod>{{"a", "2.0"}, {"b", "1.5"}}));
    // The optional parts may be left out.
    auto plain = mod_set_from_json(
        json::parse(R"({"name":"N","gameVersion":"2021.4.12","mods":[{"id":"a","version":"1"}]})"));
    ASSERT_TRUE(plain) << plain.error();
    EXPECT_FALSE(plain->region);
    EXPECT_FALSE(plain->starts);
}

// Each broken set stands before the good one, so a reader that gave up at the first failure would
// lose "Friday night" and fail here.
TEST(ModSets, AMalformedSetIsDroppedWithItsReasonAndTheRestStay) {
    struct Case {
        std::string_view name;
        std::string set;
        std::string reason;
    };
    // Valid fragments shared by the cases, so that a case built from them has just the one fault
    // it names and the expected reason can't come from another field.
    const std::string mods = R"("mods":[{"id":"a","version":"1"}])";
    const std::string game = R"("gameVersion":"2021.4.12")";
    // Positions count from 1, and the set's name joins the prefix only once it has been accepted:
    // a bad name gives "set 1: ...", a later fault gives "set 1 ("N"): ...". The 81 letters are
    // one over the limit of 80. February 30th has the right shape but is no real date, so matching
    // digits isn't enough. In the raw strings \n is a JSON escape, which the parser turns into a
    // real line break.
    const Case cases[] = {
        {"not an object", "7", "set 1: not an object"},
        {"no name", "{" + game + "," + mods + "}", "set 1: no name"},
        {"a long name", R"({"name":")" + std::string(81, 'x') + "\"," + game + "," + mods + "}",
         "set 1: a name longer than 80 characters"},
        {"a name of two lines", R"({"name":"a\nb",)" + game + "," + mods + "}",
         "set 1: a name with a line break or a control character"},
        {"no game version", R"({"name":"N",)" + mods + "}", "set 1 (\"N\"): no game version"},
        {"a start of another form", R"({"name":"N","starts":"2027-01-08 19:00",)" + game + "," + mods + "}",
         "set 1 (\"N\"): a start time not of the form YYYY-MM-DDTHH:MM:SSZ"},
        {"February 30th", R"({"name":"N","starts":"2027-02-30T19:00:00Z",)" + game + "," + mods + "}",
         "set 1 (\"N\"): a start time not of the form YYYY-MM-DDTHH:MM:SSZ"},
        {"a note of two lines", R"({"name":"N","note":"a\r\nb",)" + game + "," + mods + "}",
         "set 1 (\"N\"): a note of more than one line"},
        {"a region that is a text", R"({"name":"N","region":"yes",)" + game + "," + mods + "}",
         "set 1 (\"N\"): a region that is not true or false"},
        {"no mods", R"({"name":"N",)" + game + "}", "set 1 (\"N\"): no mod list"},
        {"an empty mod list", R"({"name":"N",)" + game + R"(,"mods":[]})", "set 1 (\"N\"): no mods"},
        {"a mod without a version", R"({"name":"N",)" + game + R"(,"mods":[{"id":"a"}]})",
         "set 1 (\"N\"): a mod without a version (a)"},
        {"a mod twice",
         R"({"name":"N",)" + game + R"(,"mods":[{"id":"a","version":"1"},{"id":"a","version":"2"}]})",
         "set 1 (\"N\"): a twice"},
    };
    for (const auto& [name, set, reason] : cases) {
        SCOPED_TRACE(name);
        const auto answer = json::parse(R"({"mods":[],"sets":[)" + set + "," + std::string(kGoodSet) + "]}");
        const auto read = sets_from_json(answer);
        // Compares the whole list, so a second complaint about the same set, or one about the good
        // set, fails as well.
        EXPECT_EQ(read.dropped, std::vector<std::string>{reason});
        ASSERT_EQ(read.sets.size(), 1u);
        EXPECT_EQ(read.sets[0].name, "Friday night");
    }
    // Names must be unique within one answer: the first set stays and the second is dropped,
    // reported at its own position, 2.
    const auto twice = sets_from_json(
        json::parse("{\"sets\":[" + std::string(kGoodSet) + "," + std::string(kGoodSet) + "]}"));
    EXPECT_EQ(twice.sets.size(), 1u);
    EXPECT_EQ(twice.dropped, std::vector<std::string>{"set 2 (\"Friday night\"): a second set of that name"});
}

TEST(ModSets, ACatalogWithoutOrWithBadSetsStillLoadsItsMods) {
    struct Case {
        std::string_view name;
        std::string body;
        std::size_t sets;
        std::vector<std::string> dropped;
    };
    // A missing "sets" key is normal and reports nothing, while a null one counts as present with
    // the wrong type and is reported.
    const Case cases[] = {
        {"no sets", R"({"mods":[{"id":"a"}]})", 0, {}},
        {"sets not a list", R"({"mods":[{"id":"a"}],"sets":{"name":"x"}})", 0, {"sets: not a list"}},
        {"sets null", R"({"mods":[{"id":"a"}],"sets":null})", 0, {"sets: not a list"}},
        {"one good set", R"({"mods":[{"id":"a"}],"sets":[)" + std::string(kGoodSet) + "]}", 1, {}},
    };
    for (const auto& [name, body, sets, dropped] : cases) {
        SCOPED_TRACE(name);
        // A new server for each case, so no answer is left over from the one before; the body is
        // registered before the start.
        testing::LoopbackServer server;
        server.serve_text("/catalog", body);
        server.start();
        auto catalog = fetch_catalog(server.base_url(), std::nullopt, false);
        ASSERT_TRUE(catalog) << catalog.error().text;
        // The mod must load whatever state the sets are in; bad sets only add to dropped_sets.
        ASSERT_EQ(catalog->mods.size(), 1u);
        EXPECT_EQ(catalog->sets.size(), sets);
        EXPECT_EQ(catalog->dropped_sets, dropped);
    }
}

// The id is copied, not moved, because the name and the file path are built from it afterwards.
// Expected texts rely on the derived name: id "b" appears in them as "Mod b".
CatalogMod catalog_mod(std::string id, std::string version, std::vector<std::string> games = {"2021.4.12"}) {
    return CatalogMod{.id = id,
                      .name = "Mod " + id,
                      .version = std::move(version),
                      .file = "mods/" + id + ".zip",
                      .game_versions = std::move(games)};
}

// Installed ids and remembered versions are separate arguments, so a test can have a mod that is
// installed at an unknown version. The defaults describe a 2021.4.12 folder that is ready to
// install.
FolderState folder_state(std::set<std::string> installed, ModVersions versions,
                         GameCheck check = GameCheck::ReadyToInstall,
                         std::optional<GameVersion> version = GameVersion::V2021_4_12) {
    // FolderCheck takes the version first and the check second, the reverse of the parameters
    // above.
    return {std::move(installed), std::move(versions), FolderCheck{version, check}};
}

// Filled by position, so a new or moved ModSet field shifts these values. The region is a step of
// its own in the plan; pass false to keep it out of the counts.
ModSet four_mods(bool region = true) {
    return {"Friday night", std::nullopt, "",
            "2021.4.12",    region,       {{"a", "2.0"}, {"b", "2.0"}, {"c", "2.0"}, {"d", "2.0"}}};
}

TEST(SetPlan, SaysWhatTheFolderLacksAndWhatCannotBeHad) {
    const std::vector<CatalogMod> catalog{catalog_mod("a", "2.0"), catalog_mod("b", "2.0"),
                                          catalog_mod("c", "2.0"), catalog_mod("d", "2.0"),
                                          catalog_mod("x", "1.0")};
    struct Case {
        std::string_view name;
        ModSet set;
        std::vector<CatalogMod> catalog;
        FolderState folder;
        std::string line;
        std::vector<std::string> cannot_have;
    };
    // Asks for b at 1.2.0 while the catalog offers 2.0. The region stays on.
    auto old_version = four_mods();
    old_version.mods[1].version = "1.2.0";
    auto other_game = four_mods();
    other_game.game_version = "2020.9.1";
    // Index 2 is mod c, here made only for 2021.3.5, so it doesn't fit the set's 2021.4.12.
    auto copy_needed = catalog;
    copy_needed[2].game_versions = {"2021.3.5"};
    // In the first case the 6 is the region, c and d to install, a and b to update from 1.0, and x
    // as the extra. An extra mod alone doesn't stop a set from being ready, as the second case
    // shows. In the third, d is installed without a remembered version and so counts as an update.
    // Once something cannot be had, the line gives the first reason and counts the others: two
    // reasons end in "(+1 more)".
    const Case cases[] = {
        {"two missing, two outdated, one extra, the region",
         four_mods(),
         catalog,
         folder_state({"a", "b", "x"}, {{"a", "1.0"}, {"b", "1.0"}, {"x", "1.0"}}),
         "Friday night: 6 to do (the region, 2 to install, 2 to update, 1 not in the set)",
         {}},
        {"ready, whatever else is installed",
         four_mods(),
         catalog,
         folder_state({"a", "b", "c", "d", "x"}, {{"a", "2.0"}, {"b", "2.0"}, {"c", "2.0"}, {"d", "2.0"}},
                      GameCheck::RegionInstalled),
         "Tonight: Friday night \u2014 ready",
         {}},
        {"a version not remembered is put in again",
         four_mods(false),
         catalog,
         folder_state({"a", "b", "c", "d"}, {{"a", "2.0"}, {"b", "2.0"}, {"c", "2.0"}}),
         "Friday night: 1 to do (1 to update)",
         {}},
        {"a mod the roles do not allow",
         four_mods(false),
         {catalog[0], catalog[1], catalog[2]},
         folder_state({}, {}),
         "Friday night: cannot be had: d is not in your catalog",
         {"d is not in your catalog"}},
        {"a version the server no longer serves",
         old_version,
         catalog,
         folder_state({}, {}),
         "Friday night: cannot be had: the server no longer serves v1.2.0 of Mod b",
         {"the server no longer serves v1.2.0 of Mod b"}},
        {"an unsupported game version",
         other_game,
         catalog,
         folder_state({}, {}),
         "Friday night: cannot be had: Friday night is played on Among Us 2020.9.1, which this launcher does "
         "not "
         "support",
         {"Friday night is played on Among Us 2020.9.1, which this launcher does not support"}},
        {"another game version in the folder",
         four_mods(false),
         catalog,
         folder_state({}, {}, GameCheck::ReadyToInstall, GameVersion::V2021_4_14),
         "Friday night: cannot be had: Friday night is played on Among Us 2021.4.12; this game folder holds "
         "2021.4.14",
         {"Friday night is played on Among Us 2021.4.12; this game folder holds 2021.4.14"}},
        {"no loader for the region",
         four_mods(),
         catalog,
         folder_state({}, {}, GameCheck::BepInExMissing),
         "Friday night: cannot be had: the game folder has no BepInEx, which the region needs",
         {"the game folder has no BepInEx, which the region needs"}},
        {"a mod that needs a game copy, and one more",
         old_version,
         copy_needed,
         folder_state({}, {}),
         "Friday night: cannot be had: the server no longer serves v1.2.0 of Mod b (+1 more)",
         {"the server no longer serves v1.2.0 of Mod b", "Mod c is not made for Among Us 2021.4.12"}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const auto plan = plan_set(test.set, test.catalog, test.folder);
        EXPECT_EQ(set_state_line(plan), test.line);
        EXPECT_EQ(plan.cannot_have, test.cannot_have);
        // A plan is in one of three states: blocked by at least one reason, ready with nothing to
        // do, or doable. Ready and blocked plans must both answer false here.
        EXPECT_EQ(plan.doable(), test.cannot_have.empty() && !plan.ready());
    }
    // Looks at the entries behind the first case's counts. They keep the set's order, so c comes
    // before d and index 1 of the updates is b.
    const auto plan = plan_set(four_mods(), catalog, cases[0].folder);
    ASSERT_EQ(plan.to_install.size(), 2u);
    EXPECT_EQ(plan.to_install[0].id, "c");
    ASSERT_EQ(plan.to_update.size(), 2u);
    EXPECT_EQ(plan.to_update[1].from, "1.0");
    ASSERT_EQ(plan.not_in_set.size(), 1u);
    // The folder knows x only by its id; the name comes from the catalog.
    EXPECT_EQ(plan.not_in_set[0].name, "Mod x");
    EXPECT_EQ(ready_for_text("Friday night"), "Ready for Friday night");
}

TEST(SetCode, ARoundTripGivesTheSameSet) {
    // The second set covers what the first doesn't: a character outside ASCII, an apostrophe, no
    // region, and a version that starts with a letter.
    const ModSet sets[] = {
        four_mods(),
        {"Host's \u00e9vening", std::nullopt, "", "2021.3.5", false, {{"classic-lobby", "v0.9.0"}}},
    };
    for (const auto& set : sets) {
        const auto code = set_code_text(set);
        EXPECT_TRUE(code.starts_with(kSetCodePrefix));
        // Plain base64 would use +, / and =, and a space or line break could split the code when
        // pasted.
        EXPECT_EQ(code.find_first_of("+/= \n"), std::string::npos) << code;
        // Blanks and line breaks around a pasted code must not matter.
        auto parsed = parse_set_code("  " + code + "\n");
        ASSERT_TRUE(parsed) << parsed.error();
        EXPECT_EQ(*parsed, set);
    }
    // Short enough to paste in a chat line.
    EXPECT_LT(set_code_text(four_mods()).size(), 160u);
}

TEST(SetCode, AMalformedCodeIsNamed) {
    const auto encoded = [](std::string_view json_text) {
        // base64url without padding, written out here so the test does not lean on the code's own.
        std::string code(kSetCodePrefix);
        static constexpr char kAlphabet[] =
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
        std::uint32_t buffer = 0;
        int bits = 0;
        // Unsigned, so a byte above 127 doesn't spread its sign bit over the buffer.
        for (const unsigned char c : json_text) {
            // At most 4 bits wait from earlier bytes, so 12 at most are pending and 32 bits are
            // plenty; older bits are shifted out or masked off. For example, "[1]" is 24 bits, the
            // groups 22, 51, 5 and 29, and becomes "WzFd".
            buffer = (buffer << 8) | c;
            bits += 8;
            while (bits >= 6) {
                bits -= 6;
                code += kAlphabet[(buffer >> bits) & 63];
            }
        }
        // The 2 or 4 bits left over are filled with zeros on the right and no = follows. Five
        // bytes are 40 bits: six characters, then a seventh from the last 4 bits.
        if (bits > 0) code += kAlphabet[(buffer << (6 - bits)) & 63];
        return code;
    };
    struct Case {
        std::string code;
        std::string failure;
    };
    // The cases follow the stages of reading: prefix, base64url, JSON, fields, then the rules for
    // a set. "Damaged" means the code couldn't be read, "not a set" that it was read but broke a
    // rule, such as an id listed twice. A single character holds 6 bits, too few for a byte. The
    // last case uses only valid characters and still reports its length, so that check comes
    // before the JSON is read.
    const Case cases[] = {
        {"", "not a set code: it does not start with vortelin-set1:"},
        {"r2modman-1234", "not a set code: it does not start with vortelin-set1:"},
        {"vortelin-set1:abc$", "the set code is damaged (not base64url)"},
        {"vortelin-set1:eyJnIjoiMjAyMS40LjEyIn0=", "the set code is damaged (not base64url)"},
        {"vortelin-set1:a", "the set code is damaged (not base64url)"},
        {encoded("{\"g\":"), "the set code is damaged (not JSON: "},
        {encoded("[1]"), "the set code is damaged (not an object)"},
        {encoded(R"({"m":[["a","1"]]})"), "the set code is damaged (no game version)"},
        {encoded(R"({"g":"2021.4.12"})"), "the set code is damaged (no mod list)"},
        {encoded(R"({"g":"2021.4.12","m":[["a"]]})"),
         "the set code is damaged (a mod that is not an id and a version)"},
        {encoded(R"({"g":"2021.4.12","m":[["a","1"]],"r":2})"),
         "the set code is damaged (a region other than 0 or 1)"},
        {encoded(R"({"g":"2021.4.12","m":[]})"), "the set code is not a set: no mods"},
        {encoded(R"({"g":"2021.4.12","m":[["a","1"],["a","2"]]})"), "the set code is not a set: a twice"},
        {std::string(kSetCodePrefix) + std::string(kSetCodeLimit, 'A'), "the set code is too long"},
    };
    for (const auto& [code, failure] : cases) {
        // Cut short so the overlong code doesn't flood the trace of a failure.
        SCOPED_TRACE(code.substr(0, 60));
        const auto parsed = parse_set_code(code);
        ASSERT_FALSE(parsed);
        // Only the start is compared, because the JSON case goes on with the parser's own message.
        EXPECT_TRUE(parsed.error().starts_with(failure)) << parsed.error();
    }
    // A code may leave out its name and its region; the name is then filled with a fixed one.
    auto unnamed = parse_set_code(encoded(R"({"g":"2021.4.12","m":[["a","1"]]})"));
    ASSERT_TRUE(unnamed) << unnamed.error();
    EXPECT_EQ(unnamed->name, kPastedSetName);
}

TEST(SetCode, AFolderSetNamesItsModsAtTheirVersions) {
    // "old" is installed without a known version. It is left out of the set but reported in
    // without_version, so the caller can tell the host. The region comes from the folder's check,
    // not from an argument.
    auto folder = set_of_folder(
        "Host", folder_state({"a", "b", "old"}, {{"a", "2.0"}, {"b", "1.5"}}, GameCheck::RegionInstalled));
    ASSERT_TRUE(folder) << folder.error();
    EXPECT_EQ(folder->set,
              (ModSet{"Host", std::nullopt, "", "2021.4.12", true, {{"a", "2.0"}, {"b", "1.5"}}}));
    EXPECT_EQ(folder->without_version, std::vector<std::string>{"old"});
    // With no versioned mod left this is a failure, not an empty set, which parse_set_code would
    // refuse anyway.
    EXPECT_EQ(set_of_folder("Host", folder_state({"old"}, {})).error(),
              "no mod installed here has a known version to share");
    // The mod's version is known here, so the missing game version alone causes the failure.
    EXPECT_EQ(
        set_of_folder("Host", folder_state({"a"}, {{"a", "1"}}, GameCheck::UnsupportedVersion, std::nullopt))
            .error(),
        "this game folder holds no supported Among Us version");
}

}  // namespace
}  // namespace vortelin
