#pragma once

// Release signing in minisign's format: key pairs, secret key files, signatures and the
// launcher.json entry that publishes a signed launcher.
//
// The secret key file is minisign's own layout without a password, as `minisign -G -W` writes it:
// "untrusted comment: ..." and one base64 line of "Ed", the KDF marker 00 00 (none), "B2", 48 unused
// bytes, the 8-byte key id, the 64-byte Ed25519 secret key (seed and public key) and a 32-byte
// checksum field that minisign leaves zero for keys without a password. Anyone who reads that file
// can sign launchers: keep it off shared machines and out of the repository.

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "support/outcome.hpp"
#include "update/minisign.hpp"

namespace vortelin::signing {

struct SecretKey {
    minisign::KeyId id{};
    std::array<std::uint8_t, 32> seed{};
    minisign::PublicKey public_key() const;
};

// A fresh key pair from the system's random source.
Outcome<SecretKey> generate_key();

// The secret key file's text, and reading one back (also files made by `minisign -G -W`; a key
// protected by a password is refused with how to remove it).
std::string secret_key_file(const SecretKey& key);
Outcome<SecretKey> parse_secret_key(std::string_view text);
// The public key file, as minisign writes it: its comment line and the key's base64 line.
std::string public_key_file(const minisign::PublicKey& key);

// The trusted comment minisign itself would write for a file of this name signed at this time.
std::string default_trusted_comment(std::string_view file_name, std::int64_t unix_time);

// A launcher release's signature: its trusted comment names the version, the file's name and its
// size (update/release_comment.hpp), which launchers that trust the key require. Refuses a version
// that is no version and a file name with white space.
Outcome<std::string> sign_release(const SecretKey& key, const std::filesystem::path& file,
                                  std::string_view version, std::int64_t unix_time);

// A signature of the bytes, with the trusted comment signed by the global signature: the signature
// file's text. Prehashed ("ED") unless asked for minisign's legacy form ("Ed", over the bytes).
std::string sign(const SecretKey& key, std::span<const std::uint8_t> bytes, std::string_view trusted_comment,
                 minisign::Algorithm algorithm = minisign::Algorithm::Prehashed);
// The same for a file, read once.
Outcome<std::string> sign_file(const SecretKey& key, const std::filesystem::path& file,
                               std::string_view trusted_comment);

// Checks a signature file against a file and a public key as the launcher does; the failure says why.
Outcome<void> verify_file(const minisign::PublicKey& key, const std::filesystem::path& file,
                          std::string_view signature_text);

// The launcher.json that publishes this file as launcher version: {"file", "sha256", "signature",
// "version"}, keys in byte order, two-space indentation, a final line end. Refuses a signature whose
// trusted comment does not name this version, the published path's file name and the file's size,
// as launchers would.
Outcome<std::string> release_entry(const std::filesystem::path& file, std::string_view version,
                                   std::string_view published_path, std::string_view signature);

}  // namespace vortelin::signing
