#include "ui/draw_log.hpp"

namespace vortelin::ui {

DrawLog& DrawLog::current() {
    static DrawLog log;
    return log;
}

std::optional<DrawnItem> DrawLog::find(std::string_view text) const {
    for (const auto& item : items_) {
        if (item.label == text || item.id == text) return item;
    }
    return std::nullopt;
}

}  // namespace vortelin::ui
