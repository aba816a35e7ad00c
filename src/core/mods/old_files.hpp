#pragma once

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

namespace vortelin {

// An update must not leave files of the old version behind (an old DLL left in BepInEx/plugins
// would still be loaded): the files the record lists for id that the new package does not bring
// and no other mod claims. Names are compared as the file they land on; each file is named once,
// as the record spells it. Names that would leave the folder are left out.
std::vector<std::string> files_left_behind(const nlohmann::json& record, const std::string& id,
                                           const std::vector<std::string>& new_names);

}  // namespace vortelin
