#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace vortelin::community {

// The file that a request path (already percent-decoded, without the leading "/") names below
// root, or none when the text could leave root: "..", ".", empty components, backslashes,
// drive colons, NUL and other control characters are all refused, whatever their encoding was.
std::optional<std::filesystem::path> path_below(const std::filesystem::path& root, std::string_view relative);

// A path the content's author wrote in the catalog: as path_below, but "." components are left out
// first ("mods/./x.zip" is "mods/x.zip").
std::optional<std::filesystem::path> catalog_path_below(const std::filesystem::path& root,
                                                        std::string_view relative);

}  // namespace vortelin::community
