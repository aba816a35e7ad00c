#pragma once

#include <cstdint>
#include <expected>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "server/http_client.hpp"
#include "server/mod_sets.hpp"
#include "support/outcome.hpp"

namespace vortelin {

struct CatalogMod {
    std::string id;
    std::string name;
    std::string summary;
    std::string version;
    std::string file;
    std::string sha256;
    std::vector<std::string> game_versions;
    friend bool operator==(const CatalogMod&, const CatalogMod&) = default;
};

// A complete copy of a supported game version that some mods need.
struct CatalogGame {
    std::string version;
    std::string file;
    std::string sha256;
    friend bool operator==(const CatalogGame&, const CatalogGame&) = default;
};

struct Catalog {
    std::vector<CatalogMod> mods;
    std::vector<CatalogGame> games;
    // The community's sets; a catalog without them, or with a malformed "sets", still has its mods.
    std::vector<ModSet> sets;
    std::vector<std::string> dropped_sets;  // why each left-out set was left out (see mod_sets.hpp)
};

// How a catalog fetch failed, as far as the session goes: whether the server answered, and how.
enum class CatalogFailureKind : std::uint8_t {
    NoAnswer,     // no whole HTTP answer: no connection, a stall, a reply cut off
    ServerError,  // status 500-599: the server is in trouble, the token may be fine
    Refused,      // status 401 or 403: the token was not accepted
    NotACatalog,  // any other answer that is not a catalog
};

struct CatalogFailure {
    std::string text;  // what the player reads
    // A job that broke without asking the server says NoAnswer.
    CatalogFailureKind kind = CatalogFailureKind::NoAnswer;
    friend bool operator==(const CatalogFailure&, const CatalogFailure&) = default;
};

using CatalogOutcome = std::expected<Catalog, CatalogFailure>;

// Whether a stored session stays after this failure: only the server's word ends it.
bool keeps_session(CatalogFailureKind kind);

// Reads a catalog answer key by key; fails only when there is no "mods" array.
// "sets" is read as sets_from_json reads it.
Outcome<Catalog> catalog_from_json(const nlohmann::json& answer);

// GET base_url + "/catalog", with "?token=" + token (verbatim) and "&refresh=1" when asked. A cancel
// through options' control fails with "Cancelled" (kind NoAnswer).
[[nodiscard]] CatalogOutcome fetch_catalog(const std::string& base_url,
                                           const std::optional<std::string>& token, bool refresh,
                                           const StreamOptions& options = {});

}  // namespace vortelin
