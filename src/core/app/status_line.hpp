#pragma once

#include <string>

#include "app/palette.hpp"

namespace vortelin {

enum class StatusKind { Ok, Working, Error };

// The one line of feedback under the tabs; a new one replaces the old.
struct StatusLine {
    std::string text;
    StatusKind kind = StatusKind::Ok;

    static StatusLine ok(std::string text) { return {std::move(text), StatusKind::Ok}; }
    static StatusLine working(std::string text) { return {std::move(text), StatusKind::Working}; }
    static StatusLine error(std::string text) { return {std::move(text), StatusKind::Error}; }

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
    }
    return palette::kRed;
}

}  // namespace vortelin
