#pragma once

#include <filesystem>
#include <optional>
#include <string>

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

std::optional<Session> load_session(const ConfigFolder& folder);
void save_session(const ConfigFolder& folder, const Session& session);
void delete_session(const ConfigFolder& folder);

std::optional<std::string> load_settings(const ConfigFolder& folder);
void save_settings(const ConfigFolder& folder, const std::string& game_folder);

}  // namespace vortelin
