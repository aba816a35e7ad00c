#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vortelin {

// A release version: "1.10.0", "v2.0", "1.5.0-rc.1", "1.5.0+build7". One to four numeric parts
// (missing ones count as 0, so "1.4" is "1.4.0"), compared as numbers; a pre-release tag after "-"
// ranks below its release and tags compare part by part, numbers below words (as semantic
// versioning orders them); build information after "+" does not count.
class Version {
  public:
    static std::optional<Version> parse(std::string_view text);

    friend std::strong_ordering operator<=>(const Version& a, const Version& b);
    friend bool operator==(const Version& a, const Version& b) { return (a <=> b) == 0; }

  private:
    struct TagPart {
        std::optional<std::uint64_t> number;  // a part of digits only
        std::string word;                     // any other part
    };
    static constexpr std::size_t kParts = 4;
    std::uint64_t parts_[kParts]{};
    std::vector<TagPart> tag_;  // empty: a release
};

// Whether the published text names a version above the running one; a text that is no version
// never does.
bool is_newer_version(std::string_view published, std::string_view running);

}  // namespace vortelin
