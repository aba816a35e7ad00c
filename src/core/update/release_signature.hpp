#pragma once

#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

#include "support/outcome.hpp"
#include "update/minisign.hpp"
#include "update/release_comment.hpp"

namespace vortelin {

// The minisign public keys a build trusts for its own updates; none: the published SHA-256 alone
// decides, as in builds before signatures.
using ReleaseKeys = std::vector<minisign::PublicKey>;

inline constexpr std::string_view kNotSignedByTrustedKey =
    "the download is not signed by a key this launcher trusts";
inline constexpr std::string_view kSignatureMismatch = "the download's signature does not match it";

// A release's signature and the trusted key that made it.
struct TrustedSignature {
    minisign::Signature signature;
    minisign::PublicKey key;
};

// Looked at before anything is downloaded: a missing or malformed signature, or one by a key the
// build does not know, fails with kNotSignedByTrustedKey.
Outcome<TrustedSignature> find_trusted_signature(std::string_view signature_text,
                                                 std::span<const minisign::PublicKey> keys);

// What the signature says it is for, read only once its global signature shows the trusted comment
// is the key's (kSignatureMismatch otherwise): needs no byte of the file, so a release signed as
// something else is refused before its download.
Outcome<ReleaseClaim> signed_claim(const TrustedSignature& trusted);

// The verdict of a check that was fed the whole file: kSignatureMismatch when it does not hold.
Outcome<void> signature_verdict(minisign::FileCheck& check);

// Reads the file once and checks the signature over exactly its bytes, and the signature of its
// trusted comment: kSignatureMismatch when either fails.
Outcome<void> check_file_signature(const std::filesystem::path& file, const TrustedSignature& trusted);

}  // namespace vortelin
