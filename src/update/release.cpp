// Placeholder until the launcher update lands.
#include "update/release.hpp"

namespace vortelin {
std::optional<LauncherRelease> check_launcher_release(const std::string&) { return std::nullopt; }
Outcome<std::string> download_launcher_release(const std::string&, const LauncherRelease&,
                                               const std::filesystem::path&) {
    return Failure("not built yet");
}
std::filesystem::path update_target_folder() { return "."; }
}  // namespace vortelin
