#include "support/json_text.hpp"

#include <nlohmann/json.hpp>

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
        const bool vowel = !context.empty() && std::string_view("aeiou").find(context[0]) != std::string_view::npos;
        return std::string("EOF while parsing ") + (vowel ? "an " : "a ") + context;
    }
    if (auto detail = what.find(" - "); detail != std::string::npos) {
        auto text = what.substr(detail + 3);
        if (auto last_read = text.find("; last read:"); last_read != std::string::npos) text.resize(last_read);
        if (text == "invalid literal") return "expected value";
        return text;
    }
    return "expected value";
}

}  // namespace

Outcome<json> parse_json(std::string_view text) {
    try {
        return json::parse(text.begin(), text.end());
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

std::string to_compact_json(const json& value) {
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string to_pretty_json(const json& value) {
    return value.dump(2, ' ', false, json::error_handler_t::replace);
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
