#pragma once

// The community's sets of mods: what tonight's lobby runs, as the catalog answer lists them under
// "sets" (beside "mods" and "games", for the same token and the same roles).
//
//   {"name": "Friday night", "starts": "2027-01-08T19:00:00Z", "note": "Bring snacks",
//    "gameVersion": "2021.4.12", "region": true,
//    "mods": [{"id": "region-tools", "version": "1.2.0"}, ...]}
//
// "starts" and "note" may be missing; "region" missing reads as false.

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "support/outcome.hpp"

namespace vortelin {

struct SetMod {
    std::string id;
    std::string version;
    friend bool operator==(const SetMod&, const SetMod&) = default;
};

struct ModSet {
    std::string name;
    std::optional<std::int64_t> starts;  // seconds since the Unix epoch (UTC)
    std::string note;                    // one line, may be empty
    std::string game_version;            // as the game folder check spells it: "2021.4.12"
    bool region = false;                 // the community region must be installed
    std::vector<SetMod> mods;            // each id once, in the server's order
    friend bool operator==(const ModSet&, const ModSet&) = default;
};

// Longest texts a set may carry; longer ones are refused, not cut.
inline constexpr std::size_t kSetNameLimit = 80;
inline constexpr std::size_t kSetNoteLimit = 200;
inline constexpr std::size_t kSetModsLimit = 100;

// One set, strictly: a name (1 to 80 printable characters), a game version, mods (1 to 100, each
// with an id and a version, no id twice), an optional start in the form "YYYY-MM-DDTHH:MM:SSZ",
// an optional one-line note, an optional true/false region. Fails with what is wrong.
Outcome<ModSet> mod_set_from_json(const nlohmann::json& element);

struct SetsRead {
    std::vector<ModSet> sets;
    // Why a set (or the whole key) was left out: "set 2 (\"Friday\"): a mod without a version".
    std::vector<std::string> dropped;
};

// The "sets" of a catalog answer. No key: no sets and nothing dropped (a server without sets).
// A key that is not a list: no sets, one reason. A malformed set is dropped with its reason; the
// others stay, in the server's order. A second set of the same name is dropped.
SetsRead sets_from_json(const nlohmann::json& answer);

// "2027-01-08T19:00:00Z" -> seconds; none for any other form.
std::optional<std::int64_t> set_start_from_text(std::string_view text);
std::string set_start_text(std::int64_t seconds);

}  // namespace vortelin
