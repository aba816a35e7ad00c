#include "support/redact.hpp"

#include <array>

#include "support/text.hpp"

namespace vortelin {
namespace {

constexpr std::string_view kHidden = "***";

bool is_word_character(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// "key=value" with a credential's value hidden; anything else as it is.
std::string redacted_parameter(std::string_view parameter) {
    const auto equals = parameter.find('=');
    if (equals == std::string_view::npos || equals + 1 == parameter.size() ||
        !is_credential_key(parameter.substr(0, equals))) {
        return std::string(parameter);
    }
    return std::string(parameter.substr(0, equals + 1)) + std::string(kHidden);
}

}  // namespace

bool is_credential_key(std::string_view key) {
    const auto name = ascii_lowercase(key);
    // Whole words, so that "key" is hidden but "monkey" is not ...
    static constexpr std::array<std::string_view, 20> kWords{
        "token",   "code",      "key",       "password", "passwd",        "pwd",        "pass",
        "secret",  "sig",       "signature", "auth",     "authorization", "credential", "credentials",
        "session", "sessionid", "sid",       "apikey",   "jwt",           "otp"};
    for (std::size_t start = 0; start < name.size();) {
        auto end = start;
        while (end < name.size() && is_word_character(name[end])) ++end;
        const auto word = std::string_view(name).substr(start, end - start);
        for (const auto known : kWords) {
            if (word == known) return true;
        }
        start = end + 1;
    }
    // ... and words run together ("accesstoken", "clientsecret", "xapikey").
    static constexpr std::array<std::string_view, 5> kParts{"token", "secret", "password", "passwd",
                                                            "apikey"};
    for (const auto part : kParts) {
        if (name.find(part) != std::string::npos) return true;
    }
    return false;
}

std::string redact_url(std::string_view url) {
    std::string out;
    std::size_t done = 0;

    // scheme://user:password@host
    if (const auto scheme_end = url.find("://"); scheme_end != std::string_view::npos) {
        const auto authority_start = scheme_end + 3;
        const auto authority_end = std::min(url.find_first_of("/?#", authority_start), url.size());
        const auto authority = url.substr(authority_start, authority_end - authority_start);
        if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
            const auto colon = authority.substr(0, at).find(':');
            if (colon != std::string_view::npos && colon + 1 < at) {
                out += url.substr(0, authority_start + colon + 1);
                out += kHidden;
                done = authority_start + at;
            }
        }
    }

    const auto parameters_start = url.find_first_of("?#", done);
    if (parameters_start == std::string_view::npos) return out += url.substr(done);
    out += url.substr(done, parameters_start + 1 - done);
    // Parameters run to the end, split by "&" (and by the "#" that starts the fragment).
    for (auto at = parameters_start + 1; at <= url.size();) {
        const auto end = std::min(url.find_first_of("&#", at), url.size());
        out += redacted_parameter(url.substr(at, end - at));
        if (end < url.size()) out += url[end];
        at = end + 1;
    }
    return out;
}

}  // namespace vortelin
