// How a running job's progress reads: the sizes and counts of the line over the bar.
#include "app/job_view.hpp"

#include <gtest/gtest.h>

namespace vortelin {
namespace {

TEST(JobView, AmountsReadAsWhatTheBarShows) {
    struct Case {
        std::string what;
        JobProgress progress;
        std::string stage;
        std::string amount;
        bool greyed = false;
    };
    const auto downloading = [](std::uint64_t done, std::uint64_t total, double speed = 0,
                                unsigned quiet = 0) {
        JobProgress progress{JobStage::Downloading, "Town Of Us", done, total, speed};
        progress.quiet_seconds = quiet;
        return progress;
    };
    const Case cases[] = {
        {"half of a small mod", downloading(600, 1200), "Downloading Town Of Us", "0.6 of 1.2 KB"},
        {"under a kilobyte", downloading(300, 800), "Downloading Town Of Us", "300 of 800 bytes"},
        {"megabytes with the speed", downloading(30'000'000, 110'200'000, 4'000'000),
         "Downloading Town Of Us", "30.0 of 110.2 MB  \u00B7  4.0 MB/s"},
        {"a second without bytes", downloading(30'000'000, 110'200'000, 2'000'000, 1),
         "Downloading Town Of Us", "30.0 of 110.2 MB  \u00B7  2.0 MB/s"},
        {"nothing for a while: waiting, no speed", downloading(30'000'000, 110'200'000, 600'000, 5),
         "Waiting for the server: nothing has come for 5 s", "30.0 of 110.2 MB", true},
        {"one file", {JobStage::Unpacking, "Town Of Us", 1, 1}, "Unpacking Town Of Us", "1 of 1 file"},
        {"moves not counted yet", {JobStage::Moving, "files", 0, 0}, "Moving files into place", ""},
        {"moves counted",
         {JobStage::Moving, "files", 120, 2180},
         "Moving files into place",
         "120 of 2180 files"},
        {"the second of two packages",
         [] {
             JobProgress progress{JobStage::Unpacking, "Classic Lobby", 3, 8};
             progress.package = 2;
             progress.packages = 2;
             return progress;
         }(),
         "Unpacking Classic Lobby (2 of 2)", "3 of 8 files"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto view = job_view(c.progress, false);
        EXPECT_EQ(view.stage, c.stage);
        EXPECT_EQ(view.amount, c.amount);
        EXPECT_EQ(view.reconnecting, c.greyed);
    }
}

}  // namespace
}  // namespace vortelin
