#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace vortelin::platform {

// The native folder picker, modal on the UI thread, starting in start when given.
// Returns the chosen folder as UTF-8 text, or none when the player cancels.
// folder_picker_windows.cpp (IFileOpenDialog) and folder_picker_gtk.cpp implement it.
std::optional<std::string> pick_folder(const std::optional<std::filesystem::path>& start);

}  // namespace vortelin::platform
