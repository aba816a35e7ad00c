#include "update/version.hpp"

#include <algorithm>
#include <charconv>

namespace vortelin {
namespace {

// Numbers beyond this many digits are no version anyone publishes; refusing them keeps every part
// inside 64 bits.
constexpr std::size_t kMaxDigits = 18;

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

bool is_tag_character(char c) {
    return is_digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-';
}

std::optional<std::uint64_t> number_of(std::string_view text) {
    if (text.empty() || text.size() > kMaxDigits || !std::all_of(text.begin(), text.end(), is_digit))
        return std::nullopt;
    std::uint64_t value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

// The dot-separated parts of text, none of them empty; none when one is.
std::optional<std::vector<std::string_view>> dotted_parts(std::string_view text) {
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
        const auto end = std::min(text.find('.', start), text.size());
        if (end == start) return std::nullopt;
        parts.push_back(text.substr(start, end - start));
        if (end == text.size()) return parts;
        start = end + 1;
    }
}

}  // namespace

std::optional<Version> Version::parse(std::string_view text) {
    if (text.starts_with('v')) text.remove_prefix(1);
    if (const auto build = text.find('+'); build != std::string_view::npos) {
        const auto information = dotted_parts(text.substr(build + 1));
        if (!information || !std::ranges::all_of(*information, [](std::string_view part) {
                return std::ranges::all_of(part, is_tag_character);
            })) {
            return std::nullopt;
        }
        text = text.substr(0, build);
    }
    std::string_view tag;
    if (const auto dash = text.find('-'); dash != std::string_view::npos) {
        tag = text.substr(dash + 1);
        text = text.substr(0, dash);
        if (tag.empty()) return std::nullopt;
    }
    const auto numbers = dotted_parts(text);
    if (!numbers || numbers->size() > kParts) return std::nullopt;
    Version version;
    for (std::size_t i = 0; i < numbers->size(); ++i) {
        const auto number = number_of((*numbers)[i]);
        if (!number) return std::nullopt;
        version.parts_[i] = *number;
    }
    if (!tag.empty()) {
        const auto parts = dotted_parts(tag);
        if (!parts) return std::nullopt;
        for (const auto part : *parts) {
            if (!std::ranges::all_of(part, is_tag_character)) return std::nullopt;
            const bool digits = std::ranges::all_of(part, is_digit);
            if (digits && part.size() > kMaxDigits) return std::nullopt;
            version.tag_.push_back(digits ? TagPart{number_of(part), {}}
                                          : TagPart{std::nullopt, std::string(part)});
        }
    }
    return version;
}

std::strong_ordering operator<=>(const Version& a, const Version& b) {
    for (std::size_t i = 0; i < Version::kParts; ++i) {
        if (const auto order = a.parts_[i] <=> b.parts_[i]; order != 0) return order;
    }
    // A release ranks above every pre-release of it.
    if (a.tag_.empty() != b.tag_.empty())
        return a.tag_.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
    for (std::size_t i = 0; i < std::min(a.tag_.size(), b.tag_.size()); ++i) {
        const auto& x = a.tag_[i];
        const auto& y = b.tag_[i];
        if (x.number && y.number) {
            if (const auto order = *x.number <=> *y.number; order != 0) return order;
        } else if (x.number || y.number) {
            return x.number ? std::strong_ordering::less : std::strong_ordering::greater;
        } else if (const auto order = x.word <=> y.word; order != 0) {
            return order;
        }
    }
    return a.tag_.size() <=> b.tag_.size();
}

bool is_newer_version(std::string_view published, std::string_view running) {
    const auto newer = Version::parse(published);
    const auto current = Version::parse(running);
    return newer && current && *newer > *current;
}

}  // namespace vortelin
