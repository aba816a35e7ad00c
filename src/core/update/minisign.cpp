#include "update/minisign.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "support/base64.hpp"

namespace vortelin::minisign {
namespace {

constexpr std::string_view kKeyAlgorithm = "Ed";
constexpr std::string_view kLegacyAlgorithm = "Ed";
constexpr std::string_view kPrehashedAlgorithm = "ED";
constexpr std::size_t kPublicKeySize = 2 + 8 + 32;
constexpr std::size_t kSignatureSize = 2 + 8 + 64;

// The lines of a text, each without its LF or CR LF; a final line end adds no empty line.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        auto line = text.substr(0, end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

bool starts_with_bytes(const Bytes& bytes, std::string_view prefix) {
    return bytes.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), bytes.begin(),
                      [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

template <std::size_t N>
std::array<std::uint8_t, N> take(const Bytes& bytes, std::size_t at) {
    std::array<std::uint8_t, N> out{};
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), N, out.begin());
    return out;
}

struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

}  // namespace

Outcome<PublicKey> parse_public_key(std::string_view text) {
    auto lines = lines_of(text);
    std::erase_if(lines, [](std::string_view line) { return line.empty(); });
    // A .pub file: its comment line, then the key.
    if (lines.size() == 2 && lines[0].starts_with(kUntrustedPrefix)) lines.erase(lines.begin());
    if (lines.size() != 1) return Failure("a public key is one line of base64 (\"RW...\")");
    const auto bytes = base64_decode(lines[0]);
    if (!bytes || bytes->size() != kPublicKeySize) return Failure("the public key is not base64 of 42 bytes");
    if (!starts_with_bytes(*bytes, kKeyAlgorithm)) return Failure("the public key is not an Ed25519 key");
    return PublicKey{take<8>(*bytes, 2), take<32>(*bytes, 10)};
}

std::string public_key_line(const PublicKey& key) {
    Bytes bytes(kKeyAlgorithm.begin(), kKeyAlgorithm.end());
    bytes.insert(bytes.end(), key.id.begin(), key.id.end());
    bytes.insert(bytes.end(), key.key.begin(), key.key.end());
    return base64_encode(bytes);
}

std::string key_id_text(const KeyId& id) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string text;
    for (auto byte = id.rbegin(); byte != id.rend(); ++byte) {
        text += kHex[*byte >> 4];
        text += kHex[*byte & 15];
    }
    return text;
}

Outcome<Signature> parse_signature(std::string_view text) {
    const auto lines = lines_of(text);
    if (lines.size() != 4) return Failure("a signature has four lines");
    if (!lines[0].starts_with(kUntrustedPrefix))
        return Failure("the first line of a signature starts with \"untrusted comment: \"");
    if (!lines[2].starts_with(kTrustedPrefix))
        return Failure("the third line of a signature starts with \"trusted comment: \"");

    const auto signature = base64_decode(lines[1]);
    if (!signature || signature->size() != kSignatureSize)
        return Failure("the signature is not base64 of 74 bytes");
    Signature parsed;
    if (starts_with_bytes(*signature, kPrehashedAlgorithm)) {
        parsed.algorithm = Algorithm::Prehashed;
    } else if (starts_with_bytes(*signature, kLegacyAlgorithm)) {
        parsed.algorithm = Algorithm::Legacy;
    } else {
        return Failure("the signature's algorithm is neither \"ED\" nor \"Ed\"");
    }
    parsed.key_id = take<8>(*signature, 2);
    parsed.signature = take<64>(*signature, 10);
    // minisign reads a comment up to its first CR, and signs and checks only that part: so do we, or
    // a signature it accepts (CRs before the line end) would fail here.
    const auto comment = lines[2].substr(kTrustedPrefix.size());
    parsed.trusted_comment = std::string(comment.substr(0, comment.find('\r')));

    const auto global = base64_decode(lines[3]);
    if (!global || global->size() != 64) return Failure("the global signature is not base64 of 64 bytes");
    parsed.global_signature = take<64>(*global, 0);
    return parsed;
}

std::string signature_file(const Signature& signature, std::string_view untrusted_comment) {
    const auto marker = signature.algorithm == Algorithm::Prehashed ? kPrehashedAlgorithm : kLegacyAlgorithm;
    Bytes line(marker.begin(), marker.end());
    line.insert(line.end(), signature.key_id.begin(), signature.key_id.end());
    line.insert(line.end(), signature.signature.begin(), signature.signature.end());
    return std::string(kUntrustedPrefix) + std::string(untrusted_comment) + "\n" + base64_encode(line) +
           "\n" + std::string(kTrustedPrefix) + signature.trusted_comment + "\n" +
           base64_encode(signature.global_signature) + "\n";
}

const PublicKey* signing_key(const Signature& signature, std::span<const PublicKey> keys) {
    const auto key = std::find_if(keys.begin(), keys.end(),
                                  [&](const PublicKey& known) { return known.id == signature.key_id; });
    return key == keys.end() ? nullptr : &*key;
}

bool ed25519_verify(const Ed25519Key& key, std::span<const std::uint8_t> message,
                    const Ed25519Signature& signature) {
    std::unique_ptr<EVP_PKEY, PkeyFree> pkey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()));
    std::unique_ptr<EVP_MD_CTX, MdContextFree> context(EVP_MD_CTX_new());
    if (!pkey || !context) return false;
    // Ed25519 hashes inside the signature scheme: no digest of OpenSSL's own, one call for all.
    if (EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
    return EVP_DigestVerify(context.get(), signature.data(), signature.size(), message.data(),
                            message.size()) == 1;
}

std::string global_message(const Signature& signature) {
    std::string message(signature.signature.begin(), signature.signature.end());
    return message + signature.trusted_comment;
}

struct Blake2b512::Context {
    std::unique_ptr<EVP_MD_CTX, MdContextFree> evp{EVP_MD_CTX_new()};
};

Blake2b512::Blake2b512() : context_(std::make_unique<Context>()) {
    EVP_DigestInit_ex(context_->evp.get(), EVP_blake2b512(), nullptr);
}
Blake2b512::~Blake2b512() = default;
Blake2b512::Blake2b512(Blake2b512&&) noexcept = default;
Blake2b512& Blake2b512::operator=(Blake2b512&&) noexcept = default;

void Blake2b512::update(std::span<const std::uint8_t> bytes) {
    EVP_DigestUpdate(context_->evp.get(), bytes.data(), bytes.size());
}

std::array<std::uint8_t, 64> Blake2b512::finish() {
    std::array<std::uint8_t, 64> digest{};
    unsigned int length = 0;
    EVP_DigestFinal_ex(context_->evp.get(), digest.data(), &length);
    return digest;
}

FileCheck::FileCheck(Signature signature, PublicKey key, std::size_t legacy_limit)
    : signature_(std::move(signature)), key_(key), legacy_limit_(legacy_limit) {}

void FileCheck::expect_size(std::uint64_t size) {
    if (signature_.algorithm == Algorithm::Legacy && size <= legacy_limit_)
        bytes_.reserve(static_cast<std::size_t>(size));
}

void FileCheck::update(std::span<const std::uint8_t> bytes) {
    if (signature_.algorithm == Algorithm::Prehashed) {
        hash_.update(bytes);
    } else if (too_long_ || bytes.size() > legacy_limit_ - bytes_.size()) {
        too_long_ = true;
        Bytes().swap(bytes_);
    } else {
        bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    }
}

bool FileCheck::holds() {
    if (signature_.key_id != key_.id || too_long_) return false;
    bool file_signed = false;
    if (signature_.algorithm == Algorithm::Prehashed) {
        const auto digest = hash_.finish();
        file_signed = ed25519_verify(key_.key, digest, signature_.signature);
    } else {
        file_signed = ed25519_verify(key_.key, bytes_, signature_.signature);
    }
    const auto global = global_message(signature_);
    const bool comment_signed =
        ed25519_verify(key_.key, {reinterpret_cast<const std::uint8_t*>(global.data()), global.size()},
                       signature_.global_signature);
    return file_signed && comment_signed;
}

}  // namespace vortelin::minisign
