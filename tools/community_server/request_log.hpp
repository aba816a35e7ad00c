#pragma once

#include <string>
#include <string_view>

namespace vortelin::community {

// One log line: method, target and status. Query values other than "refresh" are replaced by
// "***" (tokens and codes are credentials) and control characters by "?", so a request cannot
// forge lines.
std::string request_log_line(std::string_view method, std::string_view raw_target, int status);

}  // namespace vortelin::community
