#pragma once

// Valve's KeyValues text format, as Steam writes its .vdf and .acf files:
//
//   "libraryfolders"
//   {
//       "0" { "path" "C:\\Program Files (x86)\\Steam" }
//   }
//
// Keys and values are quoted (with \" \\ \n \t escapes) or bare words; "//" starts a comment.
// Steam's files are only read here, and they may be old, hand-edited or cut short, so reading
// never fails: whatever reads as pairs and blocks is kept.

#include <string>
#include <string_view>
#include <vector>

namespace vortelin {

struct KeyValue {
    std::string key;
    std::string value;               // a pair's value; empty for a block
    std::vector<KeyValue> children;  // a block's entries in file order
    bool block = false;
};

// The entries of the text in file order. Tolerated: any white space and line ends, a byte order
// mark, conditions after an entry ("[$WIN32]", skipped), unknown escapes (kept as they are), a
// "}" with no block open (ignored), a key with no value (dropped), and input cut off anywhere:
// the last quoted text when it has no closing quote is dropped, blocks still open are closed.
// Blocks nested deeper than kMaxKeyValueDepth are skipped whole.
std::vector<KeyValue> parse_key_values(std::string_view text);

inline constexpr std::size_t kMaxKeyValueDepth = 32;

// The first entry with that key, ignoring ASCII case as Steam does; null when there is none.
const KeyValue* find_entry(const std::vector<KeyValue>& entries, std::string_view key);

// The value of the first pair (not block) with that key; null when there is none.
const std::string* find_value(const std::vector<KeyValue>& entries, std::string_view key);

}  // namespace vortelin
