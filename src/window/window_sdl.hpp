#pragma once

namespace vortelin {

// Opens the launcher's window (SDL2 + OpenGL 3 + ImGui), builds LauncherApp and runs the frame loop
// until the window closes. Returns the process exit code: 1 with "Error: ..." on standard error when
// the window cannot be opened.
int run_launcher_window();

}  // namespace vortelin
