#pragma once

#include <chrono>
#include <filesystem>
#include <ostream>
#include <string>

#include "app/launcher_app.hpp"

namespace vortelin {

// Failures show the status line as text.
inline void PrintTo(const StatusLine& line, std::ostream* out) {
    *out << "{\"" << line.text << "\", kind " << static_cast<int>(line.kind) << "}";
}

}  // namespace vortelin

namespace vortelin::testing {

// Services for driving LauncherApp in tests: no network, no picker, a fixed clock.
// Every job fails with "not available in this test" until the test replaces it; the release
// check answers "no release", the game search finds nothing, and Play "starts" without starting.
Services fake_services(const std::filesystem::path& config_folder);

// Polls the app's tasks (as the frame update does) until none is pending, or fails the test
// after the timeout. A pending "Check game" does not count.
void finish_tasks(LauncherApp& app, std::chrono::milliseconds timeout = std::chrono::seconds(20));

// Waits until every worker the app started has ended, those whose results it dropped too, or fails
// the test after the timeout.
void wait_for_workers(const LauncherApp& app, std::chrono::milliseconds timeout = std::chrono::seconds(20));

}  // namespace vortelin::testing
