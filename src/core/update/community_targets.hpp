#pragma once

// Fetching and verifying the community's signed list of targets (mods/signed_targets.hpp): the
// server publishes /targets.json and its minisign signature /targets.json.minisig, signed with the
// same release key the launcher's updates are signed with. A build that trusts keys installs a
// package only after its job fetched and verified the list.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "mods/signed_targets.hpp"
#include "server/http_client.hpp"
#include "store/store.hpp"
#include "support/outcome.hpp"
#include "update/minisign.hpp"

namespace vortelin {

inline constexpr std::string_view kTargetsPath = "/targets.json";
inline constexpr std::string_view kTargetsSignaturePath = "/targets.json.minisig";
// The signature's trusted comment names the file it is for, so a signature the community made for
// another file (a launcher release) is never taken for the list's.
inline constexpr std::string_view kTargetsCommentFile = "file:targets.json";

// A list may be past its expiry by this much and still count: a community that re-signs late, or
// a player whose clock is a few days off, does not lose installs at once.
inline constexpr std::int64_t kTargetsGrace = 7 * 24 * 60 * 60;

// Checks a fetched list: its signature by one of keys (and naming targets.json in its trusted
// comment), its form, its expiry against now (with the grace) and its number against the highest
// one seen (0: none). The failure is the text the player reads.
Outcome<SignedTargets> verify_signed_targets(std::string_view list_text, std::string_view signature_text,
                                             std::span<const minisign::PublicKey> keys, std::uint64_t seen,
                                             std::int64_t now);

// The highest list number a job of this launcher accepted, kept in the config folder
// (community-targets.json); 0 when there is none or the file cannot be read.
std::uint64_t seen_targets_version(const ConfigFolder& config);
// Keeps the higher of number and the one already kept; a failure to write is ignored (the next
// list is then compared with the older number).
void remember_targets_version(const ConfigFolder& config, std::uint64_t number);

// Fetches the list and its signature from base_url, verifies them, and remembers the list's number.
Outcome<SignedTargets> fetch_signed_targets(const std::string& base_url,
                                            std::span<const minisign::PublicKey> keys,
                                            const ConfigFolder& config, std::int64_t now,
                                            const StreamOptions& options = {});

}  // namespace vortelin
