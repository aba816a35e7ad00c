// Placeholder until mod install lands.
#include "mods/mod_job.hpp"

namespace vortelin {
std::string package_folder_name(std::string_view, std::string_view, std::string_view) { return {}; }
Outcome<std::vector<std::string>> install_mod(const std::string&, const CatalogMod&, const std::optional<CatalogGame>&,
                                              const std::string&, const std::optional<std::string>&) {
    return Failure("not built yet");
}
Outcome<ModJobDone> run_mod_job(const std::string&, const ModJob&) { return Failure("not built yet"); }
}  // namespace vortelin
