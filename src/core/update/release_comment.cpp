#include "update/release_comment.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>
#include <vector>

namespace vortelin {
namespace {

constexpr std::string_view kPrefix = "the download's signature ";

// "version", "version and size", "version, file and size".
std::string listed(const std::vector<std::string_view>& names) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) text += i + 1 == names.size() ? " and " : ", ";
        text += names[i];
    }
    return text;
}

}  // namespace

std::string release_comment(const ReleaseClaim& claim, std::int64_t unix_time) {
    return "version:" + claim.version + " file:" + claim.file + " size:" + std::to_string(claim.size) +
           " timestamp:" + std::to_string(unix_time);
}

Outcome<ReleaseClaim> parse_release_comment(std::string_view comment) {
    constexpr std::array<std::string_view, 3> kNames{"version", "file", "size"};
    std::array<std::optional<std::string_view>, 3> values;
    for (std::size_t start = 0; start < comment.size();) {
        const auto end = std::min(comment.find_first_of(" \t", start), comment.size());
        const auto field = comment.substr(start, end - start);
        start = end + 1;
        const auto colon = field.find(':');
        if (colon == std::string_view::npos) continue;
        const auto name = field.substr(0, colon);
        const auto at = std::ranges::find(kNames, name) - kNames.begin();
        if (at == static_cast<std::ptrdiff_t>(kNames.size())) continue;
        auto& value = values[static_cast<std::size_t>(at)];
        // Two values would let a reader pick the one it likes.
        if (value)
            return Failure(std::string(kPrefix) + "names its " + std::string(name) + " more than once");
        value = field.substr(colon + 1);
    }
    std::vector<std::string_view> missing;
    for (std::size_t i = 0; i < kNames.size(); ++i) {
        if (!values[i] || values[i]->empty()) missing.push_back(kNames[i]);
    }
    if (!missing.empty()) return Failure(std::string(kPrefix) + "does not name its " + listed(missing));
    const auto size_text = *values[2];
    ReleaseClaim claim{std::string(*values[0]), std::string(*values[1]), 0};
    const auto [end, error] =
        std::from_chars(size_text.data(), size_text.data() + size_text.size(), claim.size);
    if (error != std::errc{} || end != size_text.data() + size_text.size())
        return Failure(std::string(kPrefix) + "names a size that is no number of bytes");
    return claim;
}

}  // namespace vortelin
