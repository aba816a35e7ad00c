#include "access.hpp"

#include <algorithm>

namespace vortelin::community {

bool open_to_everyone(const ModEntry& mod) {
    return std::ranges::find(mod.roles, kEveryoneRole) != mod.roles.end();
}

bool may_see(const ModEntry& mod, std::span<const std::string> user_roles) {
    if (open_to_everyone(mod)) return true;
    return std::ranges::any_of(mod.roles, [&](const std::string& role) {
        return std::ranges::find(user_roles, role) != user_roles.end();
    });
}

bool may_see_set(const SetEntry& set, std::span<const std::string> user_roles) {
    return std::ranges::any_of(set.roles, [&](const std::string& role) {
        return role == kEveryoneRole || std::ranges::find(user_roles, role) != user_roles.end();
    });
}

}  // namespace vortelin::community
