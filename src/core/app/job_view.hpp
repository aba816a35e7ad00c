#pragma once

#include <optional>
#include <string>

#include "tasks/job_control.hpp"

namespace vortelin {

// A running job as the window shows it: a bar, what is happening, how far, and a Cancel button.
struct JobView {
    std::string stage;              // "Downloading Example Mod", "Unpacking Example Mod: 120 of 2180 files"
    std::string amount;             // "45.2 of 120.0 MB  ·  12.3 MB/s"; empty where the stage says it all
    std::optional<float> fraction;  // 0 to 1; none when the size is not known (a moving bar)
    std::uint64_t pulse = 0;        // moves the bar without a size: it moves when data moves
    bool can_cancel = false;
    bool cancelling = false;  // Cancel was pressed and the job has not ended yet
    // The connection was lost and the download waits to continue, or nothing has come for a few
    // seconds: the bar is drawn greyed.
    bool reconnecting = false;
};

// After this many seconds without a byte the line says the launcher waits for the server.
inline constexpr unsigned kQuietSecondsShown = 3;

JobView job_view(const JobProgress& progress, bool cancel_requested);
JobView job_view(const JobControl& control);

// "950 KB", "45.2 MB", "1.25 GB": sizes as the progress line shows them (decimal units).
std::string describe_size(std::uint64_t bytes);

}  // namespace vortelin
