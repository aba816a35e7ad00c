/*
 * Holds two JSON parsers against each other: parse_json, and parse_json_keeping_numbers, which
 * also preserves how a number was spelled. Both have to refuse the same texts, with equal messages
 * where these are compared. For accepted texts the tests go full circle, from text through the
 * parser and to_pretty_json back to the same text, and is_raw_number shows which numbers needed
 * special keeping.
 */
#include "support/json_text.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace vortelin {
namespace {

using namespace std::string_view_literals;

TEST(ParseJson, ANulIsNeitherTheEndNorWhiteSpace) {
    struct Case {
        std::string_view text;
        std::string failure;  // empty: any failure
    };
    // The sv suffix takes the length from the literal, so the NUL stays part of the text; a plain
    // C string would end there. In the first case the object fills columns 1 to 18, which puts the
    // NUL at column 19.
    const Case cases[] = {
        {"{\"gameFolder\":\"x\"}\0y"sv, "trailing characters at line 1 column 19"},
        {"{\"a\":1}\0"sv, "trailing characters at line 1 column 8"},
        {"{\"a\":1}\n  \0"sv, "trailing characters at line 2 column 3"},
        {"7\0"sv, "trailing characters at line 1 column 2"},
        {"[1,\0]"sv, ""},
        {"\0"sv, ""},
    };
    for (const auto& [text, failure] : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(text)));
        for (const auto& parsed : {parse_json(text), parse_json_keeping_numbers(text)}) {
            ASSERT_FALSE(parsed);
            if (!failure.empty()) {
                EXPECT_EQ(parsed.error(), failure);
            }
        }
    }
    // Inside a string a NUL has to be escaped; escaped, it is an ordinary character.
    EXPECT_FALSE(parse_json("\"a\0b\""sv));
    EXPECT_EQ(parse_json(R"("a\u0000b")").value(), nlohmann::json("a\0b"sv));
}

TEST(ParseJsonKeepingNumbers, WritesEveryNumberBackAsItWasWritten) {
    // Covers the edges of the 64-bit types: 18446744073709551615 is the largest unsigned value and
    // the next one no longer fits, while -9223372036854775808 is the smallest signed one.
    const std::string numbers[] = {"5",
                                   "-7",
                                   "0",
                                   "-0",
                                   "1.5",
                                   "1.50",
                                   "100000.0",
                                   "1e5",
                                   "1E+5",
                                   "1e-400",
                                   "1e400",
                                   "-1e400",
                                   "0.1",
                                   "3.141592653589793238462643",
                                   "123456789012345678901234567890",
                                   "-123456789012345678901234567890",
                                   "18446744073709551615",
                                   "18446744073709551616",
                                   "-9223372036854775808"};
    for (const auto& number : numbers) {
        SCOPED_TRACE(number);
        // Laid out just as to_pretty_json writes it, two spaces a level, so the whole text can be
        // compared.
        const auto text = "{\n  \"k\": [\n    " + number + "\n  ]\n}";
        const auto parsed = parse_json_keeping_numbers(text);
        ASSERT_TRUE(parsed) << parsed.error();
        EXPECT_EQ(to_pretty_json(*parsed), text);
        // A number nlohmann writes back unchanged stays a plain number.
        const bool plain = nlohmann::json::accept(number) && nlohmann::json::parse(number).dump() == number;
        // 5 comes back as 5 and is plain. 1.50 would come back as 1.5 and -0 as 0, so they are
        // raw. 1e400 is too large for a double: accept() refuses it, which also keeps parse() from
        // throwing.
        EXPECT_EQ(is_raw_number((*parsed)["k"][0]), !plain);
    }
}

TEST(ParseJsonKeepingNumbers, RefusesWhatParseJsonRefuses) {
    for (const std::string_view text :
         {"01", "1.", ".5", "-", "1e", "1e+", "+1", "1.5.3", "[1 2]", "[1,]", "{\"a\":-}", "[01]", "0x10",
          "1ee5", "[1]]", "\"1\" 2", "NaN", "[\"a\\\"1\" 2]"}) {
        SCOPED_TRACE(text);
        const auto plain = parse_json(text);
        ASSERT_FALSE(plain);
        const auto keeping = parse_json_keeping_numbers(text);
        ASSERT_FALSE(keeping);
        // Equal messages include the position, so keeping the numbers must not shift the columns
        // that are reported.
        EXPECT_EQ(keeping.error(), plain.error());
    }
    // Numbers inside strings are text, escaped quotes included.
    const auto parsed = parse_json_keeping_numbers(R"({"a\"1.50": "2.50", "b": [1.50, "x\\", -0]})");
    ASSERT_TRUE(parsed) << parsed.error();
    // The key holds an escaped quote before 1.50, which therefore is still text. "x\\" ends in an
    // escaped backslash, so its last quote does close the string and the -0 after it is a number.
    EXPECT_EQ(to_pretty_json(*parsed),
              "{\n  \"a\\\"1.50\": \"2.50\",\n  \"b\": [\n    1.50,\n    \"x\\\\\",\n    -0\n  ]\n}");
}

}  // namespace
}  // namespace vortelin
