#pragma once

#include "platform/single_instance.hpp"

namespace vortelin {

// Opens the launcher's window (SDL2 + OpenGL 3 + ImGui), builds LauncherApp and runs the frame loop
// until the window closes. Returns the process exit code: 1 with "Error: ..." on standard error when
// the window cannot be opened. With the claim of the running launcher (none: no single-instance
// guard), a later start brings the window to the front, and starting a downloaded update lets go of
// the claim first. finishing_update: an older launcher replaced itself with this one and waits for
// its first frame.
int run_launcher_window(platform::SingleInstance* instance, bool finishing_update = false);

}  // namespace vortelin
