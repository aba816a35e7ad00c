// Placeholder until plugin sync lands.
#include "mods/plugins.hpp"

namespace vortelin {
Outcome<std::vector<PluginFile>> fetch_plugins(const std::string&, const std::string&) {
    return Failure("not built yet");
}
Outcome<void> write_plugins(const std::filesystem::path&, const std::vector<PluginFile>&) {
    return Failure("not built yet");
}
}  // namespace vortelin
