#include "store/store.hpp"

#include <nlohmann/json.hpp>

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
void write_json(const ConfigFolder& folder, std::string_view name, const nlohmann::json& value,
                FileAccess access) {
    if (!folder) return;
    (void)create_folders(*folder);
    (void)replace_file(*folder / name, to_compact_json(value), access);
}

}  // namespace

std::optional<Session> load_session(const ConfigFolder& folder) {
    auto value = read_json(folder, kSessionFile);
    if (!value || !has_string(*value, "user")) return std::nullopt;
    auto token = string_at(*value, "token");
    if (token.empty()) return std::nullopt;
    return Session{string_at(*value, "user"), std::move(token)};
}

void save_session(const ConfigFolder& folder, const Session& session) {
    write_json(folder, kSessionFile, {{"token", session.token}, {"user", session.user}},
               // The session holds a bearer token: keep it away from other local users.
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
