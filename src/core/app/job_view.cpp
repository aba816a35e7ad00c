#include "app/job_view.hpp"

#include <cstdio>

#include "support/text.hpp"

namespace vortelin {
namespace {

std::string fixed(double value, int decimals) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// The unit of the larger number, so "45.2 of 120.0 MB" reads as one measure; small sizes get a
// decimal or bytes, so half of a small file does not read "0 of 1 KB".
struct Unit {
    double divisor;
    const char* name;
    int decimals;
};

Unit unit_for(std::uint64_t bytes) {
    if (bytes >= 1'000'000'000) return {1e9, "GB", 2};
    if (bytes >= 1'000'000) return {1e6, "MB", 1};
    if (bytes >= 10'000) return {1e3, "KB", 0};
    if (bytes >= 1'000) return {1e3, "KB", 1};
    return {1, "bytes", 0};
}

std::string in_unit(std::uint64_t bytes, Unit unit) {
    return fixed(static_cast<double>(bytes) / unit.divisor, unit.decimals);
}

// "120 of 2180 files"; while the whole is not known yet only what is done, and nothing before that.
std::string count_of(std::uint64_t done, std::uint64_t total, const char* one, const char* many) {
    if (total == 0) return done == 0 ? std::string() : counted(done, one, many);
    return std::to_string(done) + " of " + counted(total, one, many);
}

}  // namespace

std::string describe_size(std::uint64_t bytes) {
    const auto unit = unit_for(bytes);
    return in_unit(bytes, unit) + " " + unit.name;
}

JobView job_view(const JobProgress& progress, bool cancel_requested) {
    JobView view;
    view.can_cancel = progress.can_cancel && !cancel_requested;
    view.cancelling = cancel_requested && progress.can_cancel;
    view.pulse = progress.done;
    const auto fraction = [&]() -> std::optional<float> {
        if (progress.total == 0) return std::nullopt;
        return static_cast<float>(static_cast<double>(std::min(progress.done, progress.total)) /
                                  static_cast<double>(progress.total));
    };
    switch (progress.stage) {
        case JobStage::Starting:
            view.stage = "Starting...";
            break;
        case JobStage::Downloading: {
            view.stage = "Downloading " + progress.subject;
            if (progress.total != 0) {
                const auto unit = unit_for(progress.total);
                view.amount =
                    in_unit(progress.done, unit) + " of " + in_unit(progress.total, unit) + " " + unit.name;
            } else {
                view.amount = describe_size(progress.done);
            }
            const bool quiet = progress.quiet_seconds >= kQuietSecondsShown;
            if (progress.bytes_per_second > 0 && !quiet) {
                view.amount += "  \u00B7  " +
                               describe_size(static_cast<std::uint64_t>(progress.bytes_per_second)) + "/s";
            }
            view.fraction = fraction();
            if (progress.reconnect != 0) {
                view.stage = "Connection lost, resuming (" + std::to_string(progress.reconnect) + " of " +
                             std::to_string(progress.reconnects) + ")...";
                view.reconnecting = true;
            } else if (quiet) {
                view.stage = "Waiting for the server: nothing has come for " +
                             std::to_string(progress.quiet_seconds) + " s";
                view.reconnecting = true;
            }
            break;
        }
        case JobStage::Verifying:
            view.stage = "Verifying " + progress.subject;
            break;
        case JobStage::Unpacking:
            view.stage = "Unpacking " + progress.subject;
            view.amount = count_of(progress.done, progress.total, "file", "files");
            view.fraction = fraction();
            break;
        case JobStage::Flushing:
            view.stage = "Saving " + progress.subject;
            view.amount = count_of(progress.done, progress.total, "file", "files");
            view.fraction = fraction();
            break;
        case JobStage::Moving:
            view.stage = "Moving files into place";
            view.amount = count_of(progress.done, progress.total, "file", "files");
            view.fraction = fraction();
            break;
        case JobStage::Removing:
            view.stage = "Removing " + progress.subject;
            break;
        case JobStage::Checking: {
            view.stage = "Checking " + progress.subject;
            const auto unit = unit_for(progress.total);
            view.amount =
                in_unit(progress.done, unit) + " of " + in_unit(progress.total, unit) + " " + unit.name;
            view.fraction = fraction();
            break;
        }
    }
    // Downloading and Unpacking come once per package: which one says the line moves on.
    if (progress.packages > 1 && !view.reconnecting &&
        (progress.stage == JobStage::Downloading || progress.stage == JobStage::Verifying ||
         progress.stage == JobStage::Unpacking)) {
        view.stage +=
            " (" + std::to_string(progress.package) + " of " + std::to_string(progress.packages) + ")";
    }
    if (view.cancelling) view.stage = "Cancelling...";
    return view;
}

JobView job_view(const JobControl& control) {
    return job_view(control.progress(), control.cancel_requested());
}

}  // namespace vortelin
