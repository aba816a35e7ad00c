#pragma once

// Building a Windows command line from separate arguments. CreateProcess takes one string and the
// started program splits it again (CommandLineToArgvW or its C runtime), so every argument is
// quoted by the rules that splitting reverses. Plain C++, so it is tested on every platform.

#include <string>
#include <string_view>
#include <vector>

namespace vortelin::platform {

enum class Quoting { WhenNeeded, Always };

// The argument unchanged when it needs no quoting, else in double quotes with its quotes escaped
// and the backslashes before a quote (or before the closing quote) doubled. Always quotes even a
// plain argument, for programs that split their command line at more than white space.
std::string quote_windows_argument(std::string_view argument, Quoting quoting = Quoting::WhenNeeded);

// The program name, then each argument quoted, separated by single spaces. The program name is
// read by other rules (no escapes), so it is only wrapped in quotes when it holds white space.
std::string windows_command_line(std::string_view program, const std::vector<std::string>& arguments);

}  // namespace vortelin::platform
