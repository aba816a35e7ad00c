/*
 * Helpers for UTF-8 and ASCII text. Trimming, splitting and validation all rest on decode_first(),
 * which accepts one strictly well-formed sequence; decode_last() finds where the final sequence
 * starts and hands it to decode_first(). The trimmed text and the split fields are views into the
 * caller's bytes, so those bytes must outlive them.
 */
#include "support/text.hpp"

#include <cstdint>
#include <optional>

namespace vortelin {
namespace {

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

struct Decoded {
    char32_t code;
    std::size_t length;
};

// Decodes one well-formed UTF-8 sequence at the start of text.
std::optional<Decoded> decode_first(std::string_view text) {
    if (text.empty()) return std::nullopt;
    const auto b0 = static_cast<std::uint8_t>(text[0]);
    if (b0 < 0x80) return Decoded{b0, 1};
    std::size_t length = 0;
    char32_t code = 0;
    // The smallest code point that needs this many bytes; a smaller result is an overlong form and
    // is refused below.
    char32_t minimum = 0;
    if ((b0 & 0xE0) == 0xC0) {
        length = 2, code = b0 & 0x1F, minimum = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        length = 3, code = b0 & 0x0F, minimum = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        length = 4, code = b0 & 0x07, minimum = 0x10000;
    } else {
        return std::nullopt;
    }
    if (text.size() < length) return std::nullopt;
    for (std::size_t i = 1; i < length; ++i) {
        const auto b = static_cast<std::uint8_t>(text[i]);
        if ((b & 0xC0) != 0x80) return std::nullopt;
        // Each continuation byte adds six bits: C2 A0 starts with 0x02, and (0x02 << 6) | 0x20
        // gives 0xA0, the no-break space.
        code = (code << 6) | (b & 0x3F);
    }
    // Refuses overlong forms (C0 80 decodes to 0, below 0x80), values past the Unicode range and
    // UTF-16 surrogates.
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return std::nullopt;
    return Decoded{code, length};
}

// Decodes the last UTF-8 sequence of text, if it is well formed.
std::optional<Decoded> decode_last(std::string_view text) {
    for (std::size_t length = 1; length <= 4 && length <= text.size(); ++length) {
        const auto start = text.size() - length;
        const auto b = static_cast<std::uint8_t>(text[start]);
        if ((b & 0xC0) == 0x80) continue;  // a continuation byte: look further back
        auto decoded = decode_first(text.substr(start));
        // The sequence must reach exactly to the end: for 'a' followed by a stray 80, the step
        // back lands on 'a', which decodes to length 1 rather than 2, so there is no valid last
        // character.
        if (decoded && decoded->length == length) return decoded;
        return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
    while (auto first = decode_first(text)) {
        if (!is_white_space(first->code)) break;
        text.remove_prefix(first->length);
    }
    while (auto last = decode_last(text)) {
        if (!is_white_space(last->code)) break;
        text.remove_suffix(last->length);
    }
    return text;
}

std::vector<std::string_view> split_white_space(std::string_view text) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        auto decoded = decode_first(text.substr(i));
        const auto length = decoded ? decoded->length : 1;  // a stray byte belongs to its field
        if (decoded && is_white_space(decoded->code)) {
            // Equal positions mean an empty field, which is skipped: in "a  b" the first space
            // ends "a" and sets start to 2, and the second, at 2, adds nothing.
            if (i > start) fields.push_back(text.substr(start, i - start));
            start = i + length;
        }
        i += length;
    }
    if (start < text.size()) fields.push_back(text.substr(start));
    return fields;
}

// Empty text counts as valid.
bool is_valid_utf8(std::string_view text) {
    while (!text.empty()) {
        auto decoded = decode_first(text);
        if (!decoded) return false;
        text.remove_prefix(decoded->length);
    }
    return true;
}

// Takes the largest unit that divides the time exactly: 60000 gives "1 minute", 90000 "90 seconds"
// and 1500 "1500 ms". Zero and negative times stay in milliseconds.
std::string describe_duration(std::chrono::milliseconds duration) {
    const auto ms = duration.count();
    const auto plural = [](long long n, const char* unit) {
        return std::to_string(n) + " " + unit + (n == 1 ? "" : "s");
    };
    if (ms > 0 && ms % 60000 == 0) return plural(ms / 60000, "minute");
    if (ms > 0 && ms % 1000 == 0) return plural(ms / 1000, "second");
    return std::to_string(ms) + " ms";
}

std::string ascii_lowercase(std::string_view text) {
    std::string lower(text);
    for (auto& c : lower) c = ascii_lower(c);
    return lower;
}

// Bytes outside A-Z and a-z must match exactly, so accented letters in different case are unequal.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    }
    return true;
}

// Zero takes the plural form, as in "0 files".
std::string counted(std::uint64_t count, std::string_view one, std::string_view many) {
    return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

}  // namespace vortelin
