#pragma once

#include <cstddef>
#include <utility>
#include <vector>

namespace vortelin::ui {

// Where the rows of a long list of rows of differing heights lie, from the height each had when it
// was last drawn (a guess for rows never drawn): a frame finds the rows in view and draws only
// those, at a cost that does not grow with the list. (ImGui's own list clipper needs rows of one
// height; a card with a file check line or a job's progress is taller.)
class RowLayout {
  public:
    void reset(std::size_t count, float guess);
    std::size_t count() const { return heights_.size(); }
    // The rows [first, last) that reach into [top, bottom).
    std::pair<std::size_t, std::size_t> rows_in(float top, float bottom);
    float top(std::size_t row);
    float total();
    void measured(std::size_t row, float height);

  private:
    void update_tops();

    std::vector<float> heights_;
    std::vector<float> tops_;  // count + 1 entries: each row's top, then the end
    std::size_t valid_ = 0;    // tops_ up to here (inclusive) are right
};

}  // namespace vortelin::ui
