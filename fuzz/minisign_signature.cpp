// A launcher update's signature text comes from the community server: reading it never fails other
// than with a text, and what it reads is what minisign would write for it (a signature file and a
// public key line read back the same). What a trusted comment names reads back the same once
// written, and versions (the announced one too comes from the server) are ordered consistently.
#include "fuzz_check.hpp"
#include "update/minisign.hpp"
#include "update/release_comment.hpp"
#include "update/version.hpp"

using namespace vortelin;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto text = fuzz::as_text(data, size);
    if (const auto signature = minisign::parse_signature(text)) {
        FUZZ_CHECK(signature->trusted_comment.find('\n') == std::string::npos);
        const auto written = minisign::signature_file(*signature, "fuzz");
        const auto again = minisign::parse_signature(written);
        FUZZ_CHECK(again.has_value());
        FUZZ_CHECK(again->algorithm == signature->algorithm);
        FUZZ_CHECK(again->key_id == signature->key_id);
        FUZZ_CHECK(again->signature == signature->signature);
        FUZZ_CHECK(again->trusted_comment == signature->trusted_comment);
        FUZZ_CHECK(again->global_signature == signature->global_signature);
    }
    if (const auto claim = parse_release_comment(text)) {
        const auto again = parse_release_comment(release_comment(*claim, 0));
        FUZZ_CHECK(again.has_value() && *again == *claim);
    }
    const auto half = text.size() / 2;
    const auto first = Version::parse(text.substr(0, half));
    const auto second = Version::parse(text.substr(half));
    if (first && second) {
        FUZZ_CHECK((*first <=> *first) == 0);
        FUZZ_CHECK((*first < *second) == (*second > *first));
        FUZZ_CHECK((*first == *second) == (*second == *first));
    }
    if (const auto key = minisign::parse_public_key(text)) {
        const auto again = minisign::parse_public_key(minisign::public_key_line(*key));
        FUZZ_CHECK(again.has_value() && *again == *key);
    }
    return 0;
}
