#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vortelin {

// The signed-in Discord user and the community server's token for it.
struct Session {
    std::string user;
    std::string token;
    friend bool operator==(const Session&, const Session&) = default;
};

// settings.json and session.json in the config folder. Every failure is silent: a load gives
// nothing, a save or delete does nothing. With no config folder there is nothing to read or write.
using ConfigFolder = std::optional<std::filesystem::path>;

// How the token lies in session.json. With a seal (Windows: DPAPI for the current user) it is
// stored as "dpapi:" + base64 of the sealed bytes, under the same key as ever; a token that was
// stored in the clear (an older launcher) is still read, and written again sealed. A session that
// cannot be sealed is not stored at all (the player signs in again at the next start) rather than
// stored in the clear. Without a seal (elsewhere) the token is stored as it is, in a file that only
// its owner may read (0600 from its creation) in a folder only its owner may enter (0700).
struct TokenSeal {
    std::function<std::optional<std::vector<std::uint8_t>>(const std::vector<std::uint8_t>&)> seal;
    std::function<std::optional<std::vector<std::uint8_t>>(const std::vector<std::uint8_t>&)> open;
    explicit operator bool() const { return seal && open; }
};
// The system's: DPAPI on Windows, none elsewhere.
TokenSeal system_token_seal();

std::optional<Session> load_session(const ConfigFolder& folder, const TokenSeal& seal = system_token_seal());
// False when nothing was stored (no folder, the token could not be sealed, the write failed).
bool save_session(const ConfigFolder& folder, const Session& session,
                  const TokenSeal& seal = system_token_seal());
void delete_session(const ConfigFolder& folder);

std::optional<std::string> load_settings(const ConfigFolder& folder);
void save_settings(const ConfigFolder& folder, const std::string& game_folder);

}  // namespace vortelin
