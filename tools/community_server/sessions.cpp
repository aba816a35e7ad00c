#include "sessions.hpp"

#include <openssl/crypto.h>
#include <openssl/sha.h>

#include <cstdint>

#include "random_token.hpp"
#include "support/base64.hpp"

namespace vortelin::community {
namespace {

using namespace std::chrono_literals;

// Long enough to read the consent page, short enough that a leaked link soon stops working.
constexpr auto kStateLifetime = 10min;
constexpr auto kCodeLifetime = 5min;

// RFC 7636 4.6: BASE64URL(SHA256(verifier)) equals the challenge, compared in constant time.
bool answers_challenge(const std::string& verifier, const std::string& challenge) {
    std::uint8_t digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(verifier.data()), verifier.size(), digest);
    auto expected = base64_encode(digest);
    while (!expected.empty() && expected.back() == '=') expected.pop_back();
    for (auto& c : expected) c = c == '+' ? '-' : c == '/' ? '_' : c;
    return expected.size() == challenge.size() &&
           CRYPTO_memcmp(expected.data(), challenge.data(), challenge.size()) == 0;
}

template <class Map>
void forget_expired(Map& entries, SessionStore::Clock::time_point now) {
    std::erase_if(entries, [now](const auto& entry) { return entry.second.expires <= now; });
}

}  // namespace

SessionStore::SessionStore(std::chrono::seconds token_lifetime) : token_lifetime_(token_lifetime) {}

Outcome<std::string> SessionStore::issue_state(LoginRequest request) {
    auto state = random_token();
    if (!state) return state;
    std::lock_guard lock(mutex_);
    forget_expired(states_, Clock::now());
    states_[*state] = {std::move(request), Clock::now() + kStateLifetime};
    return state;
}

bool SessionStore::state_is_valid(const std::string& state) {
    std::lock_guard lock(mutex_);
    forget_expired(states_, Clock::now());
    return states_.contains(state);
}

std::optional<SessionStore::LoginRequest> SessionStore::take_state(const std::string& state) {
    std::lock_guard lock(mutex_);
    forget_expired(states_, Clock::now());
    auto found = states_.find(state);
    if (found == states_.end()) return std::nullopt;
    auto request = std::move(found->second.value);
    states_.erase(found);
    return request;
}

Outcome<std::string> SessionStore::issue_code(const std::string& user_id, std::string challenge) {
    auto code = random_token();
    if (!code) return code;
    std::lock_guard lock(mutex_);
    forget_expired(codes_, Clock::now());
    codes_[*code] = {{user_id, std::move(challenge)}, Clock::now() + kCodeLifetime};
    return code;
}

std::expected<std::string, SessionStore::CodeRefusal> SessionStore::take_code(const std::string& code,
                                                                              const std::string& verifier) {
    std::lock_guard lock(mutex_);
    forget_expired(codes_, Clock::now());
    auto found = codes_.find(code);
    if (found == codes_.end()) return std::unexpected(CodeRefusal::Unknown);
    const auto& challenge = found->second.value.challenge;
    if (!challenge.empty() && !answers_challenge(verifier, challenge)) {
        return std::unexpected(CodeRefusal::VerifierMismatch);
    }
    auto user_id = std::move(found->second.value.user_id);
    codes_.erase(found);
    return user_id;
}

Outcome<std::string> SessionStore::issue_token(SignedInUser user) {
    auto token = random_token();
    if (!token) return token;
    std::lock_guard lock(mutex_);
    forget_expired(tokens_, Clock::now());
    tokens_[*token] = {std::move(user), Clock::now() + token_lifetime_};
    return token;
}

std::optional<SignedInUser> SessionStore::find_token(const std::string& token) {
    std::lock_guard lock(mutex_);
    forget_expired(tokens_, Clock::now());
    auto found = tokens_.find(token);
    if (found == tokens_.end()) return std::nullopt;
    return found->second.value;
}

void SessionStore::update_roles(const std::string& token, std::vector<std::string> roles) {
    std::lock_guard lock(mutex_);
    auto found = tokens_.find(token);
    if (found != tokens_.end()) found->second.value.roles = std::move(roles);
}

void SessionStore::drop_token(const std::string& token) {
    std::lock_guard lock(mutex_);
    tokens_.erase(token);
}

}  // namespace vortelin::community
