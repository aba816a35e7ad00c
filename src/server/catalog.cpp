// Placeholder until the catalog lands.
#include "server/catalog.hpp"

#include <nlohmann/json.hpp>

namespace vortelin {
Outcome<Catalog> catalog_from_json(const nlohmann::json&) { return Failure("catalog has no mod list"); }
Outcome<Catalog> fetch_catalog(const std::string&, const std::optional<std::string>&, bool) {
    return Failure("not built yet");
}
}  // namespace vortelin
