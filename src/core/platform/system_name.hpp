#pragma once

#include <string>

namespace vortelin::platform {

// The operating system as a support report names it: "Windows 10.0.22631 x64", "Linux 6.1.0 x86_64".
std::string system_name();

}  // namespace vortelin::platform
