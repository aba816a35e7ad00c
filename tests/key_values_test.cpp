/*
 * Checks a reader of nested key and value text and the lookups on its entries. The reader reports
 * no errors: from broken or cut input it returns what was complete, and these tests pin down what
 * that is. Results are compared through shape(), which turns the tree of entries into one short
 * line.
 */
#include "support/key_values.hpp"

#include <gtest/gtest.h>

namespace vortelin {
namespace {

// A compact picture of parsed entries: key=value for pairs, key{...} for blocks.
std::string shape(const std::vector<KeyValue>& entries) {
    std::string out;
    for (const auto& entry : entries) {
        // Separates neighbours without leaving a space at the front or the end.
        if (!out.empty()) out += ' ';
        out += entry.key;
        // Calls itself for the children, so its depth is that of the parsed tree: "a" { "b" "c" }
        // becomes a{b=c}.
        out += entry.block ? "{" + shape(entry.children) + "}" : "=" + entry.value;
    }
    return out;
}

TEST(KeyValues, ReadsWhatSteamAndHandsWrite) {
    struct Case {
        std::string label;
        std::string text;
        std::string shape;
    };
    // In the cut cases a finished pair stays, a key without a complete value goes, and a block
    // still open is kept with what it has. The NUL case passes its lengths, 11 bytes in and 7 out,
    // because a string built from the bare literal would end at the NUL.
    const Case cases[] = {
        {"quoted pair", R"("a" "b")", "a=b"},
        {"nested blocks", "\"a\"\n{\n\t\"b\"\t\t\"c\"\n\t\"d\" { \"e\" \"f\" }\n}\n", "a{b=c d{e=f}}"},
        {"bare words", "a b\nc { d e }", "a=b c{d=e}"},
        {"no spaces at all", R"("a""b""c"{"d""e"})", "a=b c{d=e}"},
        {"CRLF and odd spacing", "\"a\"\r\n{\r\n   \"b\"   \f\v \"c\"\r\n}\r\n", "a{b=c}"},
        {"escapes", R"("k" "q\"uote\\back\nline\ttab")", "k=q\"uote\\back\nline\ttab"},
        {"unknown escape kept", R"("path" "D:\Games\Steam")", "path=D:\\Games\\Steam"},
        {"empty texts", R"("" "")", "="},
        {"comments", "// first\n\"a\" \"b\" // after\n// \"c\" \"d\"\n\"e\" \"f\"", "a=b e=f"},
        {"slashes inside quotes", R"("url" "https://example.net//x")", "url=https://example.net//x"},
        {"condition skipped", "\"a\" \"b\" [$WIN32]\n\"c\" { \"d\" \"e\" [!$OSX] }", "a=b c{d=e}"},
        {"byte order mark", "\xEF\xBB\xBF\"a\" \"b\"", "a=b"},
        {"UTF-8 kept", "\"name\" \"Zo\xc3\xab \xe6\x97\xa5\xe6\x9c\xac\"",
         "name=Zo\xc3\xab \xe6\x97\xa5\xe6\x9c\xac"},
        {"stray closing braces", "} \"a\" \"b\" } }", "a=b"},
        {"key before a closing brace dropped", "\"a\" { \"b\" } \"c\" \"d\"", "a{} c=d"},
        {"block without a key skipped", "{ \"a\" \"b\" } \"c\" \"d\"", "c=d"},
        {"empty input", "", ""},
        {"only white space and comments", " \n\t// nothing\r\n", ""},
        {"cut inside a quoted value", "\"a\" { \"b\" \"c\" \"d\" \"cut her", "a{b=c}"},
        {"cut after a key", "\"a\" { \"b\" \"c\" \"d\"", "a{b=c}"},
        {"cut inside a block", "\"a\" { \"b\" { \"c\" \"d\"", "a{b{c=d}}"},
        {"cut after a backslash", "\"a\" \"b\" \"c\" \"d\\", "a=b"},
        {"cut inside a condition", "\"a\" \"b\" [$WIN", "a=b"},
        {"NUL bytes are text", std::string("\"a\\0\" \"b\0c\"", 11), std::string("a\\0=b\0c", 7)},
    };
    for (const auto& [label, text, expected] : cases) {
        SCOPED_TRACE(label);
        EXPECT_EQ(shape(parse_key_values(text)), expected);
    }
}

TEST(KeyValues, DeepNestingIsSkippedNotFollowed) {
    // nest(2) gives "k" { "k" { "leaf" "x" } } "after" "y". The pair at the end shows whether
    // reading finds its way back to the top level.
    const auto nest = [](std::size_t depth) {
        std::string text;
        for (std::size_t i = 0; i < depth; ++i) text += "\"k\" { ";
        text += "\"leaf\" \"x\"";
        for (std::size_t i = 0; i < depth; ++i) text += " }";
        return text + " \"after\" \"y\"";
    };
    const auto kept = parse_key_values(nest(kMaxKeyValueDepth));
    const std::vector<KeyValue>* level = &kept;
    for (std::size_t i = 0; i < kMaxKeyValueDepth; ++i) {
        // Stops the test before front() is called on an empty list, which would be undefined.
        ASSERT_FALSE(level->empty());
        level = &level->front().children;
    }
    EXPECT_EQ(shape(*level), "leaf=x");

    // One level more: the innermost block goes, everything around it stays.
    const auto cut = parse_key_values(nest(kMaxKeyValueDepth + 1));
    // The last 9 characters are a brace, a space and the 7 of after=y: the skipped block was left
    // at its own closing brace, not at a later one.
    EXPECT_EQ(shape(cut).substr(shape(cut).size() - 9), "} after=y");
    // Far deeper than any file: no stack is used up, by reading or by freeing.
    EXPECT_EQ(shape(parse_key_values(nest(200000))).substr(0, 4), "k{k{");
    // These braces have no key, so their blocks are skipped, and the pair lies inside the
    // innermost one.
    EXPECT_EQ(shape(parse_key_values(std::string(100000, '{') + "\"a\" \"b\"")), "");
}

TEST(KeyValues, LooksUpKeysIgnoringCase) {
    // Both keys are equal apart from case, and the block comes first. find_entry takes the first
    // match of either kind, while find_value passes over blocks.
    const auto entries = parse_key_values(R"("InstallDir" { } "installdir" "Among Us" "other" "x")");
    ASSERT_NE(find_entry(entries, "INSTALLDIR"), nullptr);
    EXPECT_TRUE(find_entry(entries, "INSTALLDIR")->block);
    ASSERT_NE(find_value(entries, "installDir"), nullptr);
    EXPECT_EQ(*find_value(entries, "installDir"), "Among Us");  // the first pair, not the block
    EXPECT_EQ(find_value(entries, "missing"), nullptr);
    // A key has to match in full; a beginning is not enough.
    EXPECT_EQ(find_entry(entries, "othe"), nullptr);
}

}  // namespace
}  // namespace vortelin
