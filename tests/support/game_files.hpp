#pragma once

#include <string>
#include <string_view>

#include "support/temp_folder.hpp"

namespace vortelin::testing {

// The game as the folder check reads it: Among Us.exe and the data of version 2021.4.12, in the
// folder's subfolder relative (the folder itself when empty).
inline void write_game(const TempFolder& folder, std::string_view relative = {}) {
    const auto in = [&](std::string_view name) {
        return relative.empty() ? std::string(name) : std::string(relative) + "/" + std::string(name);
    };
    folder.write(in("Among Us.exe"), "MZ");
    folder.write(in("Among Us_Data/globalgamemanagers"), std::string("xx2021.4.12\x01yy", 15));
}

// The game with an empty BepInEx folder: the check reads it as "Ready to install".
inline void write_ready_game(const TempFolder& folder, std::string_view relative = {}) {
    write_game(folder, relative);
    folder.make_folder(relative.empty() ? std::string("BepInEx") : std::string(relative) + "/BepInEx");
}

}  // namespace vortelin::testing
