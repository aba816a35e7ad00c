// Placeholder until the region config writer lands.
#include "game/region_config.hpp"

namespace vortelin {
std::optional<RegionSlot> parse_region_slot(std::string_view, int) { return std::nullopt; }
std::optional<int> find_region_slot(std::string_view, bool, std::string_view) { return std::nullopt; }
Outcome<std::string> apply_region(std::string_view, const RegionChange&) { return Failure("not built yet"); }
}  // namespace vortelin
