#include "platform/windows_command_line.hpp"

#include <gtest/gtest.h>

namespace vortelin::platform {
namespace {

// The round trip through the real CommandLineToArgvW runs under Wine (tests/windows); this
// table pins the exact text so a change in the quoting shows here first.
TEST(WindowsCommandLine, QuotesOnlyWhatSplittingWouldChange) {
    struct Case {
        std::string_view argument;
        std::string_view quoted;
    };
    const Case cases[] = {
        {"url.dll,FileProtocolHandler", "url.dll,FileProtocolHandler"},
        {"/select,", "/select,"},
        {"https://example.net/login?a=1&b=2", "https://example.net/login?a=1&b=2"},
        {"C:\\Games\\AmongUs\\", "C:\\Games\\AmongUs\\"},  // no quotes, so backslashes are literal
        {"", "\"\""},
        {"Among Us", "\"Among Us\""},
        {"tab\there", "\"tab\there\""},
        {"line\nbreak", "\"line\nbreak\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"\"", "\"\\\"\""},
        {"a\\\"b", "\"a\\\\\\\"b\""},
        {"C:\\Program Files (x86)\\", "\"C:\\Program Files (x86)\\\\\""},
        {"two \\\\", "\"two \\\\\\\\\""},
        {"C:\\Spiele\\Zoë \\x", "\"C:\\Spiele\\Zoë \\x\""},
    };
    for (const auto& [argument, quoted] : cases) {
        SCOPED_TRACE(argument);
        EXPECT_EQ(quote_windows_argument(argument), quoted);
    }
}

TEST(WindowsCommandLine, AlwaysQuotesWhenAsked) {
    EXPECT_EQ(quote_windows_argument("C:\\a,b\\x.exe", Quoting::Always), "\"C:\\a,b\\x.exe\"");
    EXPECT_EQ(quote_windows_argument("C:\\dir\\", Quoting::Always), "\"C:\\dir\\\\\"");
}

TEST(WindowsCommandLine, JoinsTheProgramAndItsArguments) {
    EXPECT_EQ(
        windows_command_line("explorer", {"/select,", "C:\\Games\\Among Us\\Vortelin-Launcher-1.5.0.exe"}),
        "explorer /select, \"C:\\Games\\Among Us\\Vortelin-Launcher-1.5.0.exe\"");
    EXPECT_EQ(windows_command_line("rundll32", {"url.dll,FileProtocolHandler", "https://example.net/a?b=c"}),
              "rundll32 url.dll,FileProtocolHandler https://example.net/a?b=c");
    // The program name takes no escapes; a path with spaces is only wrapped.
    EXPECT_EQ(windows_command_line("C:\\Program Files\\app.exe", {}), "\"C:\\Program Files\\app.exe\"");
}

}  // namespace
}  // namespace vortelin::platform
