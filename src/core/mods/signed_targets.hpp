#pragma once

// The community's signed list of what it publishes (targets.json): for every mod package, game
// package and plugin file its path below the server's base URL, SHA-256 and size, with the list's
// number and the time it expires. The list's bytes are signed with the community's release key;
// the signature is checked where the list is fetched (update/community_targets.hpp), so a list
// held here is one that was verified.
//
//   {"expires": "2027-03-01T00:00:00Z",
//    "targets": {"mods/region-tools-1.2.0.zip": {"sha256": "<64 hex digits>", "size": 1234}, ...},
//    "version": 7}

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "support/outcome.hpp"

namespace vortelin {

struct SignedTarget {
    std::string sha256;  // lowercase hex
    std::uint64_t size = 0;
    friend bool operator==(const SignedTarget&, const SignedTarget&) = default;
};

struct SignedTargets {
    std::uint64_t version = 0;                                 // a newer list has a higher number
    std::int64_t expires = 0;                                  // seconds since the Unix epoch
    std::map<std::string, SignedTarget, std::less<>> targets;  // by path, spelled as the catalog spells it
};

// The whole list, strictly: a number of 1 or more, an expiry in the form below, and every target
// with 64 lowercase hex digits and a size. Anything else fails with what is wrong.
Outcome<SignedTargets> parse_signed_targets(std::string_view text);

// "YYYY-MM-DDTHH:MM:SSZ", UTC; the only form an expiry is written in.
std::optional<std::int64_t> parse_utc_time(std::string_view text);
std::string utc_time_text(std::int64_t seconds);

inline constexpr std::string_view kNotSignedByCommunity = " is not signed by the community";

// The entry of a package about to be downloaded: label + kNotSignedByCommunity when the list does
// not name its path, and label + " is not the package the community signed" when the digest the
// server announced for it is another (an empty announcement takes the signed one).
Outcome<SignedTarget> signed_target(const SignedTargets& list, std::string_view path,
                                    std::string_view announced_sha256, const std::string& label);

}  // namespace vortelin
