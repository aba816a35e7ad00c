#include "support/log_redact.hpp"

#include <array>

#include "support/redact.hpp"
#include "support/text.hpp"

namespace vortelin {
namespace {

constexpr std::string_view kHidden = "***";

bool is_key_character(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || c == '.';
}

// Where a bare value ends: a query's next parameter, a fragment, the end of a word or a quote.
bool ends_value(char c) {
    static constexpr std::string_view kEnds = "&#\"'`,;)]}> \t\r\n";
    return kEnds.find(c) != std::string_view::npos;
}

bool is_secret_key(std::string_view key) {
    static constexpr std::array<std::string_view, 3> kSignInWords{"state", "verifier", "challenge"};
    if (is_credential_key(key)) return true;
    const auto name = ascii_lowercase(key);
    for (const auto word : kSignInWords) {
        if (name.find(word) != std::string::npos) return true;
    }
    return false;
}

// Called at every character of every line: compares in place, without a lowercase copy.
bool starts_with_word(std::string_view text, std::size_t at, std::string_view word) {
    if (at + word.size() > text.size()) return false;
    if (at > 0 && is_key_character(text[at - 1])) return false;
    for (std::size_t index = 0; index < word.size(); ++index) {
        char c = text[at + index];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != word[index]) return false;
    }
    return true;
}

std::size_t skip_spaces(std::string_view text, std::size_t at) {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    return at;
}

std::size_t value_end(std::string_view text, std::size_t at) {
    while (at < text.size() && !ends_value(text[at])) ++at;
    return at;
}

}  // namespace

std::string redact_log_line(std::string_view line) {
    std::string out;
    out.reserve(line.size());
    std::size_t key_start = 0;  // where the word before the current character began
    for (std::size_t at = 0; at < line.size();) {
        const char c = line[at];
        // "Authorization: <anything>" and "Bearer <token>": the rest of the value goes.
        if (starts_with_word(line, at, "authorization")) {
            auto next = skip_spaces(line, at + 13);
            if (next < line.size() && line[next] == '"') next = skip_spaces(line, next + 1);
            if (next < line.size() && (line[next] == ':' || line[next] == '=')) {
                out += line.substr(at, next + 1 - at);
                out += ' ';
                out += kHidden;
                auto end = skip_spaces(line, next + 1);
                if (end < line.size() && line[end] == '"') {
                    end = line.find('"', end + 1);
                    end = end == std::string_view::npos ? line.size() : end + 1;
                } else {
                    // A scheme and its credential: "Bearer abc", "Basic xyz".
                    end = value_end(line, end);
                    end = value_end(line, skip_spaces(line, end));
                }
                at = end;
                key_start = at;
                continue;
            }
        }
        if (starts_with_word(line, at, "bearer")) {
            const auto next = skip_spaces(line, at + 6);
            if (next > at + 6 && next < line.size() && !ends_value(line[next])) {
                out += line.substr(at, 6);
                out += ' ';
                out += kHidden;
                at = value_end(line, next);
                key_start = at;
                continue;
            }
        }
        if (c == '=' && at > key_start && is_secret_key(line.substr(key_start, at - key_start))) {
            out += '=';
            auto end = value_end(line, at + 1);
            if (at + 1 < line.size() && (line[at + 1] == '"' || line[at + 1] == '\'')) {
                // A quoted value: all of it up to its closing quote.
                end = line.find(line[at + 1], at + 2);
                end = end == std::string_view::npos ? line.size() : end + 1;
                out += line[at + 1];
                out += kHidden;
                out += line[at + 1];
            } else if (end > at + 1) {
                out += kHidden;
            }
            at = end;
            key_start = at;
            continue;
        }
        // "key": "value" (JSON), also with single quotes.
        if ((c == '"' || c == '\'') && at > key_start && key_start > 0 && line[key_start - 1] == c) {
            const auto key = line.substr(key_start, at - key_start);
            auto next = skip_spaces(line, at + 1);
            if (is_secret_key(key) && next < line.size() && (line[next] == ':' || line[next] == '=')) {
                next = skip_spaces(line, next + 1);
                out += line.substr(at, next - at);
                if (next < line.size() && line[next] == c) {
                    auto close = next + 1;
                    while (close < line.size() && line[close] != c) close += line[close] == '\\' ? 2 : 1;
                    out += c;
                    out += kHidden;
                    at = std::min(close, line.size());
                } else {
                    const auto end = value_end(line, next);
                    if (end > next) out += kHidden;
                    at = end;
                }
                key_start = at;
                continue;
            }
        }
        out += c;
        ++at;
        if (!is_key_character(c)) key_start = at;
    }
    return out;
}

}  // namespace vortelin
