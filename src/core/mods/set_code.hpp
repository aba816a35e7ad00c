#pragma once

// "Copy set code": a host's set as a short text another player pastes. The code is the prefix and
// the base64url (no padding) of compact JSON:
//   vortelin-set1:eyJnIjoiMjAyMS40LjEyIiwibSI6W1sicmVnaW9uLXRvb2xzIiwiMS4yLjAiXV0sIm4iOiJIb3N0IiwiciI6MX0
//   {"g":"2021.4.12","m":[["region-tools","1.2.0"]],"n":"Host","r":1}
// g: game version, m: [id, version] pairs, n: the set's name (optional), r: 1 when the region is
// needed (optional). A pasted code becomes a ModSet and goes through plan_set like a server's set.

#include <string>
#include <string_view>
#include <vector>

#include "mods/set_plan.hpp"
#include "server/mod_sets.hpp"
#include "support/outcome.hpp"

namespace vortelin {

inline constexpr std::string_view kSetCodePrefix = "vortelin-set1:";
// Far more than a set of 100 mods needs; a longer paste is refused before it is decoded.
inline constexpr std::size_t kSetCodeLimit = 16 * 1024;
// The name a pasted code without one gets.
inline constexpr std::string_view kPastedSetName = "Pasted set";

std::string set_code_text(const ModSet& set);

// The pasted text, white space around it allowed. Fails with a text the status line shows as it is:
//   "not a set code: it does not start with vortelin-set1:"
//   "the set code is damaged (<what>)"   (not base64url, not JSON, a field of the wrong kind, ...)
//   "the set code is too long"
// and the set's own rules (mod_set_from_json): a code names at least one mod, each id once.
Outcome<ModSet> parse_set_code(std::string_view text);

// The set a host's folder runs: every installed mod at its remembered version, the folder's game
// version, and the region when it is installed. Mods without a remembered version cannot be named at
// one: they are left out and listed in without_version (ids).
struct FolderSet {
    ModSet set;
    std::vector<std::string> without_version;
};
// Fails when the folder has no supported game version or no installed mod with a version.
Outcome<FolderSet> set_of_folder(std::string name, const FolderState& folder);

}  // namespace vortelin
