#include "store/store.hpp"

#include <nlohmann/json.hpp>

#include "platform/os.hpp"
#include "support/base64.hpp"
#include "support/files.hpp"
#include "support/json_text.hpp"
#include "support/text.hpp"

namespace vortelin {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kSettingsFile = "settings.json";
constexpr std::string_view kSessionFile = "session.json";
// Both hold one short value; anything much longer is not ours.
constexpr std::size_t kStoreFileLimit = 1024 * 1024;

std::optional<nlohmann::json> read_json(const ConfigFolder& folder, std::string_view name) {
    if (!folder) return std::nullopt;
    auto text = read_text_file(*folder / name, kStoreFileLimit);
    if (!text) return std::nullopt;
    auto value = parse_json(*text);
    if (!value) return std::nullopt;
    return std::move(*value);
}

// Failures are ignored on purpose: losing a setting must never stop the launcher.
bool write_json(const ConfigFolder& folder, std::string_view name, const nlohmann::json& value,
                FileAccess access) {
    if (!folder) return false;
    if (access == FileAccess::OwnerOnly) {
        if (platform::create_private_folder(*folder)) return false;
    } else {
        (void)create_folders(*folder);
    }
    return replace_file(*folder / name, to_compact_json(value), access).has_value();
}

// What marks a sealed token in session.json; a token the server hands out is hex or base64url.
constexpr std::string_view kSealedPrefix = "dpapi:";

Bytes bytes_of(std::string_view text) {
    return {text.begin(), text.end()};
}

}  // namespace

TokenSeal system_token_seal() {
    if (!platform::kSealsSecrets) return {};
    return {
        [](const std::vector<std::uint8_t>& secret) {
            std::error_code ignored;
            return platform::seal_for_user(secret, ignored);
        },
        [](const std::vector<std::uint8_t>& sealed) {
            std::error_code ignored;
            return platform::open_sealed(sealed, ignored);
        },
    };
}

std::optional<Session> load_session(const ConfigFolder& folder, const TokenSeal& seal) {
    auto value = read_json(folder, kSessionFile);
    if (!value || !has_string(*value, "user")) return std::nullopt;
    auto stored = string_at(*value, "token");
    if (stored.empty()) return std::nullopt;
    Session session{string_at(*value, "user"), {}};
    if (!std::string_view(stored).starts_with(kSealedPrefix)) {
        session.token = std::move(stored);
        // Left in the clear by an older launcher: sealed now (or gone, if it cannot be).
        if (seal) save_session(folder, session, seal);
        return session;
    }
    if (!seal) return std::nullopt;
    const auto sealed = base64_decode(std::string_view(stored).substr(kSealedPrefix.size()));
    if (!sealed) return std::nullopt;
    // Another user's or another machine's file, or a damaged one: no session, sign in again.
    const auto token = seal.open(*sealed);
    if (!token || token->empty() ||
        !is_valid_utf8({reinterpret_cast<const char*>(token->data()), token->size()}))
        return std::nullopt;
    session.token.assign(token->begin(), token->end());
    return session;
}

bool save_session(const ConfigFolder& folder, const Session& session, const TokenSeal& seal) {
    if (!folder) return false;
    auto stored = session.token;
    if (seal) {
        const auto sealed = seal.seal(bytes_of(session.token));
        if (!sealed) {
            // Never in the clear where the system could have protected it; an older file goes too.
            delete_session(folder);
            return false;
        }
        stored = std::string(kSealedPrefix) + base64_encode(*sealed);
    }
    // The session holds a bearer token: keep it away from other local users.
    return write_json(folder, kSessionFile, {{"token", stored}, {"user", session.user}},
                      FileAccess::OwnerOnly);
}

void delete_session(const ConfigFolder& folder) {
    if (!folder) return;
    std::error_code ignored;
    fs::remove(*folder / kSessionFile, ignored);
}

std::optional<std::string> load_settings(const ConfigFolder& folder) {
    auto value = read_json(folder, kSettingsFile);
    if (!value) return std::nullopt;
    auto game_folder = string_at(*value, "gameFolder");
    if (trim_white_space(game_folder).empty()) return std::nullopt;
    return game_folder;
}

void save_settings(const ConfigFolder& folder, const std::string& game_folder) {
    write_json(folder, kSettingsFile, {{"gameFolder", game_folder}}, FileAccess::Default);
}

}  // namespace vortelin
