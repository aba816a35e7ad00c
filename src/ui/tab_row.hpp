#pragma once

#include "app/launcher_app.hpp"

namespace vortelin {

// "Region" and "Mods" on the left, the account area on the right.
void draw_tab_row(LauncherApp& app);

}  // namespace vortelin
