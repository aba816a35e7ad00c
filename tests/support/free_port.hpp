#pragma once

#include <cstdint>

namespace vortelin::testing {

// A loopback TCP port that nothing listens on right now (the system picks it, then it is let go).
std::uint16_t free_port();

}  // namespace vortelin::testing
