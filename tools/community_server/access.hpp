#pragma once

#include <span>
#include <string>
#include <string_view>

#include "content.hpp"

namespace vortelin::community {

// The role name that opens a mod to everybody, signed in or not.
inline constexpr std::string_view kEveryoneRole = "everyone";

// A mod is visible when it names "everyone" or one of the user's roles. A mod that names no
// role is visible to nobody: a forgotten list must not publish a restricted mod.
bool may_see(const ModEntry& mod, std::span<const std::string> user_roles);
bool open_to_everyone(const ModEntry& mod);
// The same rule for a set's roles (sets go to signed-in users only).
bool may_see_set(const SetEntry& set, std::span<const std::string> user_roles);

}  // namespace vortelin::community
