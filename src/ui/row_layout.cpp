#include "ui/row_layout.hpp"

#include <algorithm>

namespace vortelin::ui {

void RowLayout::reset(std::size_t count, float guess) {
    heights_.assign(count, guess);
    tops_.assign(count + 1, 0.0f);
    valid_ = 0;
}

void RowLayout::update_tops() {
    // Only after a row's height changed: rows seen for the first time, or one that grew.
    for (std::size_t i = valid_; i < heights_.size(); ++i) tops_[i + 1] = tops_[i] + heights_[i];
    valid_ = heights_.size();
}

std::pair<std::size_t, std::size_t> RowLayout::rows_in(float top, float bottom) {
    update_tops();
    // The first row whose bottom lies below top, and the first whose top lies at or below bottom.
    const auto first = std::upper_bound(tops_.begin() + 1, tops_.end(), top) - (tops_.begin() + 1);
    const auto last = std::lower_bound(tops_.begin(), tops_.end() - 1, bottom) - tops_.begin();
    const auto begin = static_cast<std::size_t>(first);
    return {std::min(begin, heights_.size()), std::max(begin, static_cast<std::size_t>(last))};
}

float RowLayout::top(std::size_t row) {
    update_tops();
    return tops_[std::min(row, heights_.size())];
}

float RowLayout::total() {
    return top(heights_.size());
}

void RowLayout::measured(std::size_t row, float height) {
    if (row >= heights_.size() || heights_[row] == height) return;
    heights_[row] = height;
    valid_ = std::min(valid_, row);
}

}  // namespace vortelin::ui
