/*
 * Gets the community's package list from its server and decides whether it may be used. The list
 * and its signature are fetched as two texts, and the signature is checked over the exact bytes
 * received before they are parsed, so unsigned text does not reach the list parser. Form, expiry
 * and number are checked after that. The number of an accepted list is kept in a small JSON file
 * in the config folder, and the next fetch hands it back to the check, which refuses a lower one.
 */
#include "update/community_targets.hpp"

#include <nlohmann/json.hpp>

#include "support/files.hpp"
#include "support/json_text.hpp"
#include "support/text.hpp"

namespace vortelin {
namespace {

constexpr std::string_view kSeenFile = "community-targets.json";
constexpr std::size_t kSeenFileLimit = 4096;

// A view of the same memory, not a copy: the text has to outlive it.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// A field has to match whole. A comment of "timestamp:5 file:targets.json" passes by its second
// field, while "file:targets.json.bak" does not.
bool names_the_list(std::string_view trusted_comment) {
    for (const auto field : split_white_space(trusted_comment)) {
        if (field == kTargetsCommentFile) return true;
    }
    return false;
}

// A 404 means the server has no such file, and each caller has its own words for that; other
// errors share one text.
std::string fetch_failure(const HttpError& error, std::string_view missing) {
    if (error.status == 404) return std::string(missing);
    return failure_text(error, "could not fetch the community's package list: ",
                        "could not fetch the community's package list: ");
}

}  // namespace

Outcome<SignedTargets> verify_signed_targets(std::string_view list_text, std::string_view signature_text,
                                             std::span<const minisign::PublicKey> keys, std::uint64_t seen,
                                             std::int64_t now) {
    auto signature = minisign::parse_signature(signature_text);
    const auto* key = signature ? minisign::signing_key(*signature, keys) : nullptr;
    // A signature that does not parse and one by an unknown key both end here with the same text.
    // Past this line both signature and key can be dereferenced. With no keys given, every list is
    // refused.
    if (!key) return Failure("the community's package list is not signed by a key this launcher trusts");
    minisign::FileCheck check(*signature, *key);
    check.expect_size(list_text.size());
    check.update(bytes_of(list_text));
    if (!check.holds()) return Failure("the community's package list does not match its signature");
    // Read only after holds(), which also checks the signature over the trusted comment; before
    // that the comment could say anything.
    if (!names_the_list(signature->trusted_comment))
        return Failure("the community's package list carries the signature of another file");

    auto list = parse_signed_targets(list_text);
    if (!list) return Failure("the community's package list is invalid: " + list.error());
    // The bound itself still counts. With now at 1,000,000 the cutoff is 1,000,000 - 604,800 =
    // 395,200: a list that expired at 395,200 passes, one at 395,199 fails.
    if (list->expires < now - kTargetsGrace) {
        return Failure("the community's package list expired on " + utc_time_text(list->expires) +
                       ", more than " + std::to_string(kTargetsGrace / (24 * 60 * 60)) +
                       " days ago: the community has to sign it again");
    }
    // An equal number passes, so the same list can be fetched again and again.
    if (list->version < seen) {
        return Failure("the community's package list (number " + std::to_string(list->version) +
                       ") is older than one this launcher has seen (number " + std::to_string(seen) + ")");
    }
    return list;
}

std::uint64_t seen_targets_version(const ConfigFolder& config) {
    if (!config) return 0;
    auto text = read_text_file(*config / kSeenFile, kSeenFileLimit);
    if (!text) return 0;
    auto value = parse_json(*text);
    if (!value || !value->is_object()) return 0;
    // A negative, fractional or quoted version is not an unsigned number and counts as none seen.
    const auto version = value->find("version");
    if (version == value->end() || !version->is_number_unsigned()) return 0;
    return version->get<std::uint64_t>();
}

void remember_targets_version(const ConfigFolder& config, std::uint64_t number) {
    // The kept number does not go down, and an equal one causes no write.
    if (!config || number <= seen_targets_version(config)) return;
    (void)create_folders(*config);
    (void)replace_file(*config / kSeenFile, to_compact_json(nlohmann::json{{"version", number}}));
}

Outcome<SignedTargets> fetch_signed_targets(const std::string& base_url,
                                            std::span<const minisign::PublicKey> keys,
                                            const ConfigFolder& config, std::int64_t now,
                                            const StreamOptions& options) {
    if (options.control) options.control->begin(JobStage::Verifying, "the community's package list");
    auto list = http_get_text(base_url + std::string(kTargetsPath), options);
    if (!list)
        return Failure(fetch_failure(list.error(), "the community server publishes no signed package list"));
    auto signature = http_get_text(base_url + std::string(kTargetsSignaturePath), options);
    if (!signature)
        return Failure(fetch_failure(signature.error(), "the community's package list is not signed"));
    auto verified = verify_signed_targets(*list, *signature, keys, seen_targets_version(config), now);
    // Only a verified list moves the number. If a refused one did, its high number would shut out
    // the valid lists that follow.
    if (verified) remember_targets_version(config, verified->version);
    return verified;
}

}  // namespace vortelin
