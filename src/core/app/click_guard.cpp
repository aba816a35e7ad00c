#include "app/click_guard.hpp"

namespace vortelin {

bool ClickGuard::press(std::string_view id, std::string_view meaning, double now, Point at) {
    pressed_.reset();
    if (last_click_) {
        const double since = now - last_click_->at;
        const float dx = at.x - last_click_->where.x;
        const float dy = at.y - last_click_->where.y;
        const bool second_of_double = since >= 0.0 && since < kDoubleClickSeconds &&
                                      dx * dx + dy * dy < kDoubleClickDistance * kDoubleClickDistance;
        if (second_of_double && (id != last_click_->id || meaning != last_click_->meaning)) return false;
    }
    pressed_ = Press{std::string(id), std::string(meaning), now, at};
    return true;
}

bool ClickGuard::click(std::string_view id, std::string_view meaning, double now, Point at) {
    const bool taken = pressed_ && pressed_->id == id && pressed_->meaning == meaning;
    pressed_.reset();
    if (taken) last_click_ = Press{std::string(id), std::string(meaning), now, at};
    return taken;
}

}  // namespace vortelin
