#include "update/release_signature.hpp"

#include <cstdio>
#include <memory>
#include <vector>

#include "platform/os.hpp"
#include "support/files.hpp"

namespace vortelin {
namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

Outcome<TrustedSignature> find_trusted_signature(std::string_view signature_text,
                                                 std::span<const minisign::PublicKey> keys) {
    auto signature = minisign::parse_signature(signature_text);
    if (!signature) return Failure(std::string(kNotSignedByTrustedKey) + ": " + signature.error());
    const auto* key = minisign::signing_key(*signature, keys);
    if (!key) return Failure(std::string(kNotSignedByTrustedKey));
    return TrustedSignature{std::move(*signature), *key};
}

Outcome<ReleaseClaim> signed_claim(const TrustedSignature& trusted) {
    const auto message = minisign::global_message(trusted.signature);
    const std::span bytes(reinterpret_cast<const std::uint8_t*>(message.data()), message.size());
    if (!minisign::ed25519_verify(trusted.key.key, bytes, trusted.signature.global_signature))
        return Failure(std::string(kSignatureMismatch));
    return parse_release_comment(trusted.signature.trusted_comment);
}

Outcome<void> signature_verdict(minisign::FileCheck& check) {
    if (!check.holds()) return Failure(std::string(kSignatureMismatch));
    return {};
}

Outcome<void> check_file_signature(const std::filesystem::path& file, const TrustedSignature& trusted) {
    const auto opened = platform::open_for_reading(file);
    if (!opened.file) {
        return Failure(naming(file, opened.not_regular ? kNotRegularFile : describe_os_error(opened.error)));
    }
    const std::unique_ptr<std::FILE, FileCloser> in(opened.file);
    minisign::FileCheck check(trusted.signature, trusted.key);
    std::error_code no_size;
    if (const auto size = std::filesystem::file_size(file, no_size); !no_size) check.expect_size(size);
    std::vector<std::uint8_t> buffer(1024 * 1024);
    for (;;) {
        const auto count = std::fread(buffer.data(), 1, buffer.size(), in.get());
        if (count == 0) break;
        check.update({buffer.data(), count});
    }
    if (std::ferror(in.get())) return Failure(naming(file, describe_os_error(platform::last_io_error())));
    return signature_verdict(check);
}

}  // namespace vortelin
