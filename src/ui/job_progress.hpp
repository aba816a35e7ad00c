#pragma once

#include <string_view>

#include "app/job_view.hpp"

namespace vortelin::ui {

// A running job at the cursor: what is happening and how far over a bar, with Cancel at the right
// while the job can still be undone. True on the frame Cancel is pressed.
bool draw_job_progress(const JobView& view, std::string_view id, float width);

// The height draw_job_progress takes, for layouts that reserve room for it.
float job_progress_height();

}  // namespace vortelin::ui
