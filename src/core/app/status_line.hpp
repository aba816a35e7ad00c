#pragma once

#include <string>

#include "app/palette.hpp"
#include "tasks/job_control.hpp"

namespace vortelin {

// Neutral: what the player asked for, not a failure (a cancel).
enum class StatusKind { Ok, Working, Error, Neutral };

// The one line of feedback under the tabs; a new one replaces the old.
struct StatusLine {
    std::string text;
    StatusKind kind = StatusKind::Ok;

    static StatusLine ok(std::string text) { return {std::move(text), StatusKind::Ok}; }
    static StatusLine working(std::string text) { return {std::move(text), StatusKind::Working}; }
    // A job the player cancelled reports its cancel as its failure; it is not shown as one.
    static StatusLine error(std::string text) {
        const auto kind = text == kCancelled ? StatusKind::Neutral : StatusKind::Error;
        return {std::move(text), kind};
    }

    friend bool operator==(const StatusLine&, const StatusLine&) = default;
};

inline Rgb colour_of(StatusKind kind) {
    switch (kind) {
        case StatusKind::Ok:
            return palette::kGreen;
        case StatusKind::Working:
            return palette::kBlue;
        case StatusKind::Error:
            return palette::kRed;
        case StatusKind::Neutral:
            return palette::kMuted;
    }
    return palette::kRed;
}

}  // namespace vortelin
