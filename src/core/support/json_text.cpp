#include "support/json_text.hpp"

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace vortelin {
namespace {

using json = nlohmann::json;

struct Position {
    std::size_t line = 1;
    std::size_t column = 0;
};

Position position_of(std::string_view text, std::size_t byte_count) {
    Position position;
    for (std::size_t i = 0; i < byte_count && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++position.line;
            position.column = 0;
        } else {
            ++position.column;
        }
    }
    return position;
}

// Turns nlohmann's "[json.exception.parse_error.101] parse error at line 1, column 2: syntax error
// while parsing object - unexpected end of input; expected string literal" into a short message.
std::string short_message(const json::parse_error& error, bool at_end) {
    const std::string what = error.what();
    std::string context = "value";
    if (auto at = what.find("while parsing "); at != std::string::npos) {
        const auto start = at + 14;
        context = what.substr(start, what.find(' ', start) - start);
    }
    if (what.find("expected end of input") != std::string::npos) return "trailing characters";
    if (at_end || what.find("unexpected end of input") != std::string::npos) {
        const bool vowel =
            !context.empty() && std::string_view("aeiou").find(context[0]) != std::string_view::npos;
        return std::string("EOF while parsing ") + (vowel ? "an " : "a ") + context;
    }
    if (auto detail = what.find(" - "); detail != std::string::npos) {
        auto text = what.substr(detail + 3);
        if (auto last_read = text.find("; last read:"); last_read != std::string::npos)
            text.resize(last_read);
        if (text == "invalid literal") return "expected value";
        return text;
    }
    return "expected value";
}

// A raw number is a binary value, which JSON text itself can never produce, tagged with this subtype.
constexpr std::uint8_t kRawNumberSubtype = 'N';

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

bool continues_a_number(char c) {
    return is_digit(c) || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-';
}

// The length of the JSON number token at text[at], or 0 when none is there or it would run on into
// more number characters (the text is then invalid anyway and is left for the parser to refuse).
std::size_t number_length(std::string_view text, std::size_t at) {
    const auto digits_from = [&](std::size_t i) {
        while (i < text.size() && is_digit(text[i])) ++i;
        return i;
    };
    std::size_t i = at;
    if (i < text.size() && text[i] == '-') ++i;
    if (i < text.size() && text[i] == '0') {
        ++i;
    } else if (i < text.size() && is_digit(text[i])) {
        i = digits_from(i);
    } else {
        return 0;
    }
    if (i < text.size() && text[i] == '.') {
        if (i + 1 == text.size() || !is_digit(text[i + 1])) return 0;
        i = digits_from(i + 1);
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        auto j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
        if (j == text.size() || !is_digit(text[j])) return 0;
        i = digits_from(j);
    }
    if (i < text.size() && continues_a_number(text[i])) return 0;
    return i - at;
}

// The number as nlohmann holds it when that writes back to the same text, else the raw number.
json kept_number(std::string_view token) {
    try {
        auto value = json::parse(token);
        if (value.dump() == token) return value;
    } catch (const json::exception&) {
        // Out of range for a double: only the text can keep it.
    }
    return json::binary(json::binary_t::container_type(token.begin(), token.end()), kRawNumberSubtype);
}

// Whether the quote at text[at] follows an odd run of backslashes (after the opening quote).
bool escaped(std::string_view text, std::size_t opening, std::size_t at) {
    std::size_t backslashes = 0;
    while (at - backslashes - 1 > opening && text[at - backslashes - 1] == '\\') ++backslashes;
    return backslashes % 2 == 1;
}

// Where the number tokens of the text are, in text order.
struct NumberToken {
    std::size_t at = 0;
    std::size_t length = 0;
};
std::vector<NumberToken> number_tokens(std::string_view text) {
    std::vector<NumberToken> tokens;
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == '"') {
            // On to the closing quote: the first one after an even run of backslashes.
            const auto opening = i;
            do {
                i = text.find('"', i + 1);
            } while (i != std::string_view::npos && escaped(text, opening, i));
            if (i == std::string_view::npos) break;
            ++i;
            continue;
        }
        if (text[i] != '-' && !is_digit(text[i])) {
            ++i;
            continue;
        }
        const auto length = number_length(text, i);
        if (length == 0) break;  // not JSON: the parser says where
        tokens.push_back({i, length});
        i += length;
    }
    return tokens;
}

Outcome<json> parse_with(std::string_view text, const json::parser_callback_t& callback) {
    try {
        auto value = json::parse(text.begin(), text.end(), callback);
        // nlohmann takes a NUL between tokens for the end of the input, so the text before one would
        // pass for the whole file. A NUL anywhere else has already failed the parse.
        if (const auto nul = text.find('\0'); nul != std::string_view::npos) {
            const auto position = position_of(text, nul + 1);
            return Failure("trailing characters at line " + std::to_string(position.line) + " column " +
                           std::to_string(position.column));
        }
        return value;
    } catch (const json::parse_error& error) {
        // error.byte counts from 1 and points at the character that broke the parse.
        const bool at_end = error.byte > text.size();
        const auto position = position_of(text, at_end ? text.size() : error.byte);
        return Failure(short_message(error, at_end) + " at line " + std::to_string(position.line) +
                       " column " + std::to_string(position.column));
    } catch (const json::exception& error) {
        return Failure(std::string(error.what()));
    }
}

void append_indent(std::string& out, int indent, int depth) {
    out += '\n';
    out.append(static_cast<std::size_t>(indent) * static_cast<std::size_t>(depth), ' ');
}

void append_pretty(std::string& out, const json& value, int depth) {
    constexpr int kIndent = 2;
    if (is_raw_number(value)) {
        out.append(value.get_binary().begin(), value.get_binary().end());
    } else if (value.is_object() && !value.empty()) {
        out += '{';
        bool first = true;
        for (const auto& [key, member] : value.items()) {
            if (!first) out += ',';
            first = false;
            append_indent(out, kIndent, depth + 1);
            out += json(key).dump(-1, ' ', false, json::error_handler_t::replace);
            out += ": ";
            append_pretty(out, member, depth + 1);
        }
        append_indent(out, kIndent, depth);
        out += '}';
    } else if (value.is_array() && !value.empty()) {
        out += '[';
        bool first = true;
        for (const auto& element : value) {
            if (!first) out += ',';
            first = false;
            append_indent(out, kIndent, depth + 1);
            append_pretty(out, element, depth + 1);
        }
        append_indent(out, kIndent, depth);
        out += ']';
    } else {
        out += value.dump(kIndent, ' ', false, json::error_handler_t::replace);
    }
}

}  // namespace

Outcome<json> parse_json(std::string_view text) {
    return parse_with(text, nullptr);
}

Outcome<json> parse_json_keeping_numbers(std::string_view text) {
    const auto tokens = number_tokens(text);
    // A record of file lists only holds no number; the plain parser is the quicker one.
    if (tokens.empty()) return parse_with(text, nullptr);
    // Each number becomes "0" padded to its length (so failure positions stay true), and the
    // parser puts the number to keep in its place.
    std::string plain(text);
    std::vector<json> numbers;
    for (const auto [at, length] : tokens) {
        numbers.push_back(kept_number(text.substr(at, length)));
        plain.replace(at, length, "0" + std::string(length - 1, ' '));
    }
    std::size_t next = 0;
    auto parsed = parse_with(plain, [&](int, json::parse_event_t event, json& value) {
        // Values arrive in text order, so the n-th number is the n-th token taken out.
        if (event == json::parse_event_t::value && value.is_number() && next < numbers.size()) {
            value = std::move(numbers[next++]);
        }
        return true;
    });
    return parsed;
}

bool is_raw_number(const json& value) {
    return value.is_binary() && value.get_binary().has_subtype() &&
           value.get_binary().subtype() == kRawNumberSubtype;
}

std::string to_compact_json(const json& value) {
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string to_pretty_json(const json& value) {
    std::string out;
    append_pretty(out, value, 0);
    return out;
}

std::string string_at(const json& object, std::string_view key) {
    if (!object.is_object()) return {};
    auto found = object.find(key);
    if (found == object.end() || !found->is_string()) return {};
    return found->get<std::string>();
}

bool has_string(const json& object, std::string_view key) {
    if (!object.is_object()) return false;
    auto found = object.find(key);
    return found != object.end() && found->is_string();
}

std::vector<std::string> strings_at(const json& object, std::string_view key) {
    std::vector<std::string> result;
    if (!object.is_object()) return result;
    auto found = object.find(key);
    if (found == object.end() || !found->is_array()) return result;
    for (const auto& element : *found) {
        if (element.is_string()) result.push_back(element.get<std::string>());
    }
    return result;
}

}  // namespace vortelin
