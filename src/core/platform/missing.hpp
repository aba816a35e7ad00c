#pragma once

#include <system_error>

namespace vortelin::platform {

// The error says nothing is at the path (or a part of the path is no folder): the thing is
// missing, not refused. Windows has codes of its own for that.
bool is_missing(std::error_code error);

// The error says the volume is full.
bool is_disk_full(std::error_code error);

}  // namespace vortelin::platform
