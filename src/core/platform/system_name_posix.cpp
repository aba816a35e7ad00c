/*
 * Describes the running system in one line from uname's answer.
 */
#include <sys/utsname.h>

#include "platform/system_name.hpp"

namespace vortelin::platform {

std::string system_name() {
    utsname name{};
    if (uname(&name) != 0) return "unknown system";
    // The std::string comes first because plain char arrays cannot be added.
    return std::string(name.sysname) + " " + name.release + " " + name.machine;
}

}  // namespace vortelin::platform
