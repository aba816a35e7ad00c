#pragma once

#include <string>
#include <string_view>

namespace vortelin {

// A folder text reduced to what names the same folder, to compare a folder the player typed with
// one found on disk without asking the disk: white space trimmed, repeated and trailing
// separators and "." components dropped; on Windows "\" is a separator too and ASCII letters are
// lower-cased, as its file systems ignore case. ".." stays: after a link it does not simply take
// back the name before it.
std::string folder_key(std::string_view folder, bool windows);

bool same_folder_text(std::string_view a, std::string_view b, bool windows);

}  // namespace vortelin
