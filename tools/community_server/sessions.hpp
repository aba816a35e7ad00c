#pragma once

#include <chrono>
#include <expected>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "support/outcome.hpp"

namespace vortelin::community {

// A signed-in user as the server remembers them: roles are those read at sign-in or at the
// last refresh, as a real server would cache what Discord told it.
struct SignedInUser {
    std::string id;
    std::string name;
    std::vector<std::string> roles;
};

// Everything the sign-in hands out, kept in memory only: a restart signs everybody out.
// States tie a consent to a login address the server gave out; codes are one-time and short-lived;
// tokens last token_lifetime. Safe to use from the server's worker threads.
class SessionStore {
  public:
    using Clock = std::chrono::steady_clock;

    explicit SessionStore(std::chrono::seconds token_lifetime);

    // What a login address was asked with: the launcher's own state, which goes back to it with the
    // redirect, and its PKCE challenge (S256), which its code's exchange must answer. Empty: none.
    struct LoginRequest {
        std::string launcher_state;
        std::string challenge;
    };

    // A state for one login address, remembering what it was asked with.
    Outcome<std::string> issue_state(LoginRequest request = {});
    bool state_is_valid(const std::string& state);
    // Consumes the state: what it was issued with; none when it is unknown or expired.
    std::optional<LoginRequest> take_state(const std::string& state);

    // A one-time code for the user, bound to the challenge of the login it came from (empty: none).
    Outcome<std::string> issue_code(const std::string& user_id, std::string challenge = {});
    enum class CodeRefusal { Unknown, VerifierMismatch };
    // Consumes the code when the verifier answers its challenge (any verifier, or none, for a code
    // without one); the user id it was issued for. A wrong verifier leaves the code to its owner.
    std::expected<std::string, CodeRefusal> take_code(const std::string& code, const std::string& verifier);

    Outcome<std::string> issue_token(SignedInUser user);
    std::optional<SignedInUser> find_token(const std::string& token);
    void update_roles(const std::string& token, std::vector<std::string> roles);
    void drop_token(const std::string& token);

  private:
    template <class T>
    struct Timed {
        T value;
        Clock::time_point expires;
    };

    std::chrono::seconds token_lifetime_;
    std::mutex mutex_;
    struct IssuedCode {
        std::string user_id;
        std::string challenge;
    };
    std::map<std::string, Timed<LoginRequest>> states_;
    std::map<std::string, Timed<IssuedCode>> codes_;
    std::map<std::string, Timed<SignedInUser>> tokens_;
};

}  // namespace vortelin::community
