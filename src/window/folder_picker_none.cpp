// Builds without GTK have no folder picker: Browse does nothing and the folder is typed instead.
#include "window/folder_picker.hpp"

namespace vortelin::platform {

std::optional<std::string> pick_folder(const std::optional<std::filesystem::path>&) {
    return std::nullopt;
}

}  // namespace vortelin::platform
