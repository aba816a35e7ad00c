#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vortelin {

// Names that come from outside (ZIP entries, recorded files, plugin names) are judged and joined
// the same way on every platform: both "/" and "\" separate components, so a name that is harmless
// on one system cannot climb out on another, and a component that Windows reads as something else
// (a device name such as CON or com1.txt, a trailing dot or space that Windows drops, a ":" that
// names a drive or an NTFS stream) is unsafe everywhere.

// The components of a name that stays inside its folder, with "." and empty components dropped and
// each ".." taking back the component before it. None when the name holds a NUL, starts with a
// separator, has a ":" (a drive prefix "C:", a stream "a.dll:x"), a device name or a trailing dot or
// space in any component, or climbs above the top.
std::optional<std::vector<std::string_view>> components_inside(std::string_view name);

// The file a name lands on, as one text: its components joined by "/", and on a system whose file
// names ignore case, in lower case. Two names with the same key are the same file.
std::string landing_key(const std::vector<std::string_view>& components);
// The landing key of a name, or none when the name lands on no file inside its folder.
std::optional<std::string> landing_name(std::string_view name);

// The launcher's own names in a game folder: anything at the top starting with ".vortelin-" (its
// staging folders, the folder lock, the folders it keeps aside) and anything in BepInEx starting
// with "vortelin-" (the installed record, the versions file, the digests). Never written, recorded
// or removed on behalf of a package or a record entry. Compared ignoring case on every system (on
// Windows they are the same files); a Windows short name ("VORTEL~1.JSO") that could stand for one
// of them counts too.
bool is_reserved_name(const std::vector<std::string_view>& components);
// The bookkeeping files the launcher itself writes at a commit: BepInEx/vortelin-<name>.json, one
// level deep, as journals may name them.
bool is_bookkeeping_file(const std::vector<std::string_view>& components);
// components_inside for a file a package or a record entry may touch: none as well for the
// launcher's own names and for a name that is the folder itself.
std::optional<std::vector<std::string_view>> mod_file_components(std::string_view name);

// The plugin rule: a name leaves its folder when it holds a NUL, starts with a separator, has a
// ":", a device name or a trailing dot or space in any component, or has any ".." component at all.
bool leaves_folder(std::string_view name);

// folder joined with the components, one at a time. None when the platform would read a component
// as rooted (a last guard; the rules above already exclude what they can see in the text).
std::optional<std::filesystem::path> join_inside(const std::filesystem::path& folder,
                                                 const std::vector<std::string_view>& components);

}  // namespace vortelin
