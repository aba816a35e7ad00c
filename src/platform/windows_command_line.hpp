#pragma once

// Building a Windows command line from separate arguments. CreateProcess takes one string and the
// started program splits it again (CommandLineToArgvW or its C runtime), so every argument is
// quoted by the rules that splitting reverses. Plain C++, so it is tested on every platform.

#include <string>
#include <string_view>
#include <vector>

namespace vortelin::platform {

// The argument unchanged when it needs no quoting, else in double quotes with its quotes escaped
// and the backslashes before a quote (or before the closing quote) doubled.
std::string quote_windows_argument(std::string_view argument);

// The program name, then each argument quoted, separated by single spaces. The program name is
// read by other rules (no escapes), so it is only wrapped in quotes when it holds white space.
std::string windows_command_line(std::string_view program, const std::vector<std::string>& arguments);

}  // namespace vortelin::platform
