#include "signing.hpp"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

#include "support/base64.hpp"
#include "update/release_comment.hpp"
#include "update/version.hpp"

namespace vortelin::signing {
namespace {

constexpr std::string_view kAlgorithm = "Ed";
constexpr std::string_view kNoKdf{"\0\0", 2};
constexpr std::string_view kScryptKdf = "Sc";
constexpr std::string_view kChecksumAlgorithm = "B2";
// "Ed", KDF, checksum algorithm, salt (32), ops limit (8), memory limit (8), key id (8), secret key
// (64: seed and public key), checksum (32).
constexpr std::size_t kSaltAt = 6;
constexpr std::size_t kKeyIdAt = kSaltAt + 32 + 8 + 8;
constexpr std::size_t kSecretAt = kKeyIdAt + 8;
constexpr std::size_t kChecksumAt = kSecretAt + 64;
constexpr std::size_t kSecretKeySize = kChecksumAt + 32;

struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

Pkey private_key(const SecretKey& key) {
    return Pkey(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, key.seed.data(), key.seed.size()));
}

minisign::Ed25519Signature ed25519_sign(const SecretKey& key, std::span<const std::uint8_t> message) {
    minisign::Ed25519Signature signature{};
    const auto pkey = private_key(key);
    std::unique_ptr<EVP_MD_CTX, MdContextFree> context(EVP_MD_CTX_new());
    std::size_t length = signature.size();
    if (!pkey || !context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, pkey.get()) != 1 ||
        EVP_DigestSign(context.get(), signature.data(), &length, message.data(), message.size()) != 1) {
        // Only a broken OpenSSL gets here; a zero signature never verifies, so nothing wrong is published.
        signature.fill(0);
    }
    return signature;
}

std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

void append(Bytes& bytes, std::string_view text) {
    bytes.insert(bytes.end(), text.begin(), text.end());
}

bool has_at(const Bytes& bytes, std::size_t at, std::string_view text) {
    return std::equal(text.begin(), text.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at),
                      [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

// Hands the file's bytes to each piece by piece; fails with the file's name.
template <class Each>
Outcome<void> read_in_pieces(const std::filesystem::path& file, Each&& each) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return Failure(file.string() + ": cannot be opened");
    std::vector<char> buffer(1024 * 1024);
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        const auto count = static_cast<std::size_t>(in.gcount());
        if (count > 0)
            each(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(buffer.data()), count));
    }
    if (in.bad()) return Failure(file.string() + ": could not be read");
    return {};
}

}  // namespace

minisign::PublicKey SecretKey::public_key() const {
    minisign::PublicKey result;
    result.id = id;
    const auto pkey = private_key(*this);
    std::size_t length = result.key.size();
    if (!pkey || EVP_PKEY_get_raw_public_key(pkey.get(), result.key.data(), &length) != 1) result.key.fill(0);
    return result;
}

Outcome<SecretKey> generate_key() {
    SecretKey key;
    if (RAND_bytes(key.id.data(), static_cast<int>(key.id.size())) != 1 ||
        RAND_bytes(key.seed.data(), static_cast<int>(key.seed.size())) != 1) {
        return Failure("the system's random source failed");
    }
    return key;
}

std::string secret_key_file(const SecretKey& key) {
    Bytes bytes;
    append(bytes, kAlgorithm);
    append(bytes, kNoKdf);
    append(bytes, kChecksumAlgorithm);
    bytes.resize(kKeyIdAt, 0);  // salt and limits: unused without a password
    bytes.insert(bytes.end(), key.id.begin(), key.id.end());
    bytes.insert(bytes.end(), key.seed.begin(), key.seed.end());
    const auto public_key = key.public_key();
    bytes.insert(bytes.end(), public_key.key.begin(), public_key.key.end());
    bytes.resize(kSecretKeySize, 0);  // the checksum, zero as minisign leaves it without a password
    return std::string(minisign::kUntrustedPrefix) +
           "vortelin-sign secret key, not encrypted: keep it private\n" + base64_encode(bytes) + "\n";
}

Outcome<SecretKey> parse_secret_key(std::string_view text) {
    std::vector<std::string_view> lines;
    for (std::size_t start = 0; start < text.size();) {
        auto end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        auto line = text.substr(start, end - start);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (!line.empty()) lines.push_back(line);
        start = end + 1;
    }
    if (lines.size() != 2 || !lines[0].starts_with(minisign::kUntrustedPrefix))
        return Failure("a secret key file has a comment line and one line of base64");
    const auto bytes = base64_decode(lines[1]);
    if (!bytes || bytes->size() != kSecretKeySize || !has_at(*bytes, 0, kAlgorithm))
        return Failure("not a minisign Ed25519 secret key");
    if (has_at(*bytes, 2, kScryptKdf)) {
        return Failure(
            "the secret key is protected by a password; vortelin-sign reads keys without one "
            "(make one with `vortelin-sign generate` or `minisign -G -W`, or remove the password with "
            "`minisign -C -W`)");
    }
    if (!has_at(*bytes, 2, kNoKdf)) return Failure("the secret key uses an unknown key derivation");
    SecretKey key;
    std::copy_n(bytes->begin() + kKeyIdAt, key.id.size(), key.id.begin());
    std::copy_n(bytes->begin() + kSecretAt, key.seed.size(), key.seed.begin());
    // The stored public half must be the seed's: a damaged file would otherwise sign with a key that
    // no launcher trusts.
    const auto derived = key.public_key();
    if (!std::equal(derived.key.begin(), derived.key.end(), bytes->begin() + kSecretAt + 32))
        return Failure("the secret key file is damaged: its public half does not match its secret half");
    return key;
}

std::string public_key_file(const minisign::PublicKey& key) {
    return std::string(minisign::kUntrustedPrefix) + "minisign public key " + minisign::key_id_text(key.id) +
           "\n" + minisign::public_key_line(key) + "\n";
}

std::string default_trusted_comment(std::string_view file_name, std::int64_t unix_time) {
    return "timestamp:" + std::to_string(unix_time) + "\tfile:" + std::string(file_name) + "\thashed";
}

namespace {

// message: the file's BLAKE2b-512 for a prehashed signature, the file's bytes for a legacy one.
std::string finish_signature(const SecretKey& key, minisign::Algorithm algorithm,
                             std::span<const std::uint8_t> message, std::string_view trusted_comment) {
    minisign::Signature signature;
    signature.algorithm = algorithm;
    signature.key_id = key.id;
    signature.signature = ed25519_sign(key, message);
    signature.trusted_comment = std::string(trusted_comment);
    signature.global_signature = ed25519_sign(key, bytes_of(minisign::global_message(signature)));
    return minisign::signature_file(signature, "signature from vortelin-sign secret key");
}

}  // namespace

std::string sign(const SecretKey& key, std::span<const std::uint8_t> bytes, std::string_view trusted_comment,
                 minisign::Algorithm algorithm) {
    if (algorithm == minisign::Algorithm::Legacy)
        return finish_signature(key, algorithm, bytes, trusted_comment);
    minisign::Blake2b512 hash;
    hash.update(bytes);
    return finish_signature(key, algorithm, hash.finish(), trusted_comment);
}

Outcome<std::string> sign_file(const SecretKey& key, const std::filesystem::path& file,
                               std::string_view trusted_comment) {
    minisign::Blake2b512 hash;
    if (auto read = read_in_pieces(file, [&](auto piece) { hash.update(piece); }); !read)
        return Failure(read.error());
    return finish_signature(key, minisign::Algorithm::Prehashed, hash.finish(), trusted_comment);
}

Outcome<std::string> sign_release(const SecretKey& key, const std::filesystem::path& file,
                                  std::string_view version, std::int64_t unix_time) {
    if (!Version::parse(version))
        return Failure("not a version: \"" + std::string(version) + "\" (e.g. 1.5.0)");
    const auto name = file.filename().string();
    if (name.find_first_of(" \t\r\n") != std::string::npos)
        return Failure(file.string() + ": a release's file name holds no white space");
    std::error_code error;
    const auto size = std::filesystem::file_size(file, error);
    if (error) return Failure(file.string() + ": " + error.message());
    return sign_file(key, file, release_comment({std::string(version), name, size}, unix_time));
}

Outcome<void> verify_file(const minisign::PublicKey& key, const std::filesystem::path& file,
                          std::string_view signature_text) {
    auto signature = minisign::parse_signature(signature_text);
    if (!signature) return Failure("not a minisign signature: " + signature.error());
    const minisign::PublicKey keys[] = {key};
    if (!minisign::signing_key(*signature, keys)) {
        return Failure("signed by key " + minisign::key_id_text(signature->key_id) + ", not by key " +
                       minisign::key_id_text(key.id));
    }
    minisign::FileCheck check(*signature, key);
    if (auto read = read_in_pieces(file, [&](auto piece) { check.update(piece); }); !read)
        return Failure(read.error());
    if (!check.holds()) return Failure("the signature does not match the file or its trusted comment");
    return {};
}

Outcome<std::string> release_entry(const std::filesystem::path& file, std::string_view version,
                                   std::string_view published_path, std::string_view signature) {
    const auto parsed = minisign::parse_signature(signature);
    if (!parsed) return Failure("not a minisign signature: " + parsed.error());
    const auto claim = parse_release_comment(parsed->trusted_comment);
    if (!claim) return Failure(claim.error() + " (sign it with `vortelin-sign release`)");
    const auto slash = published_path.rfind('/');
    const auto published_name =
        slash == std::string_view::npos ? published_path : published_path.substr(slash + 1);
    std::error_code error;
    const auto size = std::filesystem::file_size(file, error);
    if (error) return Failure(file.string() + ": " + error.message());
    if (claim->version != version)
        return Failure("the signature is for version " + claim->version + ", not " + std::string(version));
    if (claim->file != published_name)
        return Failure("the signature is for " + claim->file + ", not " + std::string(published_name));
    if (claim->size != size) {
        return Failure("the signature is for " + std::to_string(claim->size) + " bytes; " + file.string() +
                       " has " + std::to_string(size));
    }
    std::unique_ptr<EVP_MD_CTX, MdContextFree> sha(EVP_MD_CTX_new());
    EVP_DigestInit_ex(sha.get(), EVP_sha256(), nullptr);
    if (auto read = read_in_pieces(
            file, [&](auto piece) { EVP_DigestUpdate(sha.get(), piece.data(), piece.size()); });
        !read) {
        return Failure(read.error());
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(sha.get(), digest, &length);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 15];
    }
    const nlohmann::json entry{
        {"file", published_path}, {"sha256", hex}, {"signature", signature}, {"version", version}};
    return entry.dump(2) + "\n";
}

}  // namespace vortelin::signing
