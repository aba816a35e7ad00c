#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vortelin {

// Keeps a click on the button it was meant for. A click that changes what a button means ("Install
// region" becomes "Remove region", a mod's "Remove" becomes "Install") must not have the second
// click of a double click undo it; and a press that began while a button meant something else (it
// changed under the held pointer) is no click: only a press made after the change is. A button is
// known by its id, its meaning by its text.
class ClickGuard {
  public:
    struct Point {
        float x = 0.0f;
        float y = 0.0f;
    };

    // The frame a press begins on a button: false when this press is to come to nothing (it is the
    // second of a double click on something else than the first took).
    bool press(std::string_view id, std::string_view meaning, double now, Point at);
    // The frame that press ends over the button as a click: whether the button takes it.
    bool click(std::string_view id, std::string_view meaning, double now, Point at);

    // What makes two clicks one double click: Windows' and SDL's default time, and ImGui's distance.
    static constexpr double kDoubleClickSeconds = 0.5;
    static constexpr float kDoubleClickDistance = 6.0f;

  private:
    struct Press {
        std::string id;
        std::string meaning;
        double at = 0.0;
        Point where;
    };
    std::optional<Press> pressed_;
    std::optional<Press> last_click_;
};

}  // namespace vortelin
