#include "mods/download.hpp"

#include <openssl/evp.h>

#include "server/http_client.hpp"

namespace vortelin {

Outcome<Bytes> download_bytes(const std::string& url, const std::string& label) {
    auto answer = http_get_bytes(url);
    if (!answer) {
        return Failure(failure_text(answer.error(), "could not download " + label + ": ", "could not read " + label + ": "));
    }
    return std::move(*answer);
}

std::string sha256_hex(std::span<const std::uint8_t> bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    text.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        text += kHex[digest[i] >> 4];
        text += kHex[digest[i] & 15];
    }
    return text;
}

bool verify_sha256(std::span<const std::uint8_t> bytes, std::string_view expected) {
    if (expected.empty()) return true;
    return sha256_hex(bytes) == expected;
}

std::string sanitize_name(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const bool allowed = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                             (byte >= '0' && byte <= '9') || byte == '-' || byte == '.';
        if (allowed) {
            result += static_cast<char>(byte);
            ++i;
            continue;
        }
        // One "-" for the whole character: skip the continuation bytes of a UTF-8 sequence.
        result += '-';
        ++i;
        while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
    }
    return result;
}

}  // namespace vortelin
