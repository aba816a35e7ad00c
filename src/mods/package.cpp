// Placeholder until package extraction lands.
#include "mods/package.hpp"

namespace vortelin {
std::optional<std::string> safe_entry_name(std::string_view) { return std::nullopt; }
Outcome<std::vector<std::string>> extract_package(std::span<const std::uint8_t>, std::string_view,
                                                  const std::filesystem::path&, const std::string&) {
    return Failure("not built yet");
}
}  // namespace vortelin
