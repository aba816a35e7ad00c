#include "support/key_values.hpp"

#include <optional>

#include "support/text.hpp"

namespace vortelin {
namespace {

enum class TokenKind { Text, Open, Close, End };

struct Token {
    TokenKind kind = TokenKind::End;
    std::string text;
};

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

class Tokenizer {
  public:
    explicit Tokenizer(std::string_view text) : text_(text) {
        if (text_.starts_with("\xEF\xBB\xBF")) text_.remove_prefix(3);
    }

    Token next() {
        while (true) {
            skip_space_and_comments();
            if (at_ >= text_.size()) return {};
            const char c = text_[at_];
            if (c == '{') return ++at_, Token{TokenKind::Open, {}};
            if (c == '}') return ++at_, Token{TokenKind::Close, {}};
            if (c == '[') {
                skip_condition();
                continue;
            }
            if (c == '"') {
                auto quoted = read_quoted();
                // A quoted text cut off by the end of the input is only part of what was meant.
                if (!quoted) return {};
                return {TokenKind::Text, std::move(*quoted)};
            }
            return {TokenKind::Text, read_bare()};
        }
    }

  private:
    void skip_space_and_comments() {
        while (at_ < text_.size()) {
            if (is_space(text_[at_])) {
                ++at_;
            } else if (text_.substr(at_, 2) == "//") {
                const auto end = text_.find('\n', at_);
                at_ = end == std::string_view::npos ? text_.size() : end + 1;
            } else {
                return;
            }
        }
    }

    // "[$WIN32]" and the like: which platforms an entry is for. Every entry counts here.
    void skip_condition() {
        const auto end = text_.find_first_of("]\n", at_);
        at_ = end == std::string_view::npos ? text_.size() : end + 1;
    }

    std::optional<std::string> read_quoted() {
        std::string out;
        for (++at_; at_ < text_.size(); ++at_) {
            const char c = text_[at_];
            if (c == '"') {
                ++at_;
                return out;
            }
            if (c != '\\' || at_ + 1 >= text_.size()) {
                out += c;
                continue;
            }
            const char escaped = text_[at_ + 1];
            switch (escaped) {
                case '"':
                    out += '"';
                    break;
                case '\\':
                    out += '\\';
                    break;
                case 'n':
                    out += '\n';
                    break;
                case 't':
                    out += '\t';
                    break;
                default:
                    // Not an escape: an unescaped Windows path ("D:\Games") stays as written.
                    out += c;
                    continue;
            }
            ++at_;
        }
        return std::nullopt;
    }

    std::string read_bare() {
        const auto start = at_;
        while (at_ < text_.size()) {
            const char c = text_[at_];
            if (is_space(c) || c == '"' || c == '{' || c == '}') break;
            ++at_;
        }
        return std::string(text_.substr(start, at_ - start));
    }

    std::string_view text_;
    std::size_t at_ = 0;
};

}  // namespace

std::vector<KeyValue> parse_key_values(std::string_view text) {
    std::vector<KeyValue> top;
    // The blocks open right now, innermost last. Only the innermost one grows, so the pointers to
    // the outer ones stay valid.
    std::vector<std::vector<KeyValue>*> open{&top};
    std::optional<std::string> key;
    std::size_t skipping = 0;  // depth inside a block that is skipped whole

    Tokenizer tokens(text);
    for (auto token = tokens.next(); token.kind != TokenKind::End; token = tokens.next()) {
        if (skipping > 0) {
            if (token.kind == TokenKind::Open) ++skipping;
            if (token.kind == TokenKind::Close) --skipping;
            continue;
        }
        switch (token.kind) {
            case TokenKind::Text:
                if (!key) {
                    key = std::move(token.text);
                } else {
                    open.back()->push_back({std::move(*key), std::move(token.text), {}, false});
                    key.reset();
                }
                break;
            case TokenKind::Open:
                // A block without a key, or one too deep to keep, is passed over.
                if (!key || open.size() > kMaxKeyValueDepth) {
                    skipping = 1;
                } else {
                    open.back()->push_back({std::move(*key), {}, {}, true});
                    open.push_back(&open.back()->back().children);
                }
                key.reset();
                break;
            case TokenKind::Close:
                key.reset();
                if (open.size() > 1) open.pop_back();
                break;
            case TokenKind::End:
                break;
        }
    }
    return top;
}

const KeyValue* find_entry(const std::vector<KeyValue>& entries, std::string_view key) {
    for (const auto& entry : entries) {
        if (equals_ignoring_ascii_case(entry.key, key)) return &entry;
    }
    return nullptr;
}

const std::string* find_value(const std::vector<KeyValue>& entries, std::string_view key) {
    for (const auto& entry : entries) {
        if (!entry.block && equals_ignoring_ascii_case(entry.key, key)) return &entry.value;
    }
    return nullptr;
}

}  // namespace vortelin
