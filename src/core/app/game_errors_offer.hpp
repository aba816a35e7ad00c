#pragma once

#include <optional>
#include <string>

namespace vortelin {

// Beside the line naming the mod behind a game's errors, while that line is the status: "Roll back
// to <version>" when the version the mod was updated from is kept, and "Copy report".
struct GameErrorsOffer {
    std::optional<std::string> roll_back;  // the button's text; none: not offered
    bool roll_back_enabled = false;        // not while another job changes the folder
    bool copy_report_enabled = false;      // not while a report is being read
    friend bool operator==(const GameErrorsOffer&, const GameErrorsOffer&) = default;
};

}  // namespace vortelin
