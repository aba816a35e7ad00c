// Placeholder until the installed record lands.
#include "mods/installed_record.hpp"

#include <nlohmann/json.hpp>

namespace vortelin {
std::filesystem::path installed_record_path(const std::filesystem::path& folder) {
    return folder / "BepInEx" / "vortelin-installed.json";
}
nlohmann::json read_installed_record(const std::filesystem::path&) { return nlohmann::json::object(); }
Outcome<void> write_installed_record(const std::filesystem::path&, const nlohmann::json&) {
    return Failure("not built yet");
}
std::set<std::string> installed_mod_ids(const std::filesystem::path&) { return {}; }
Outcome<std::size_t> remove_mod(const std::string&, const std::filesystem::path&) { return Failure("not built yet"); }
}  // namespace vortelin
