#pragma once

// Renames inside a folder that never pass through a link. The folder itself is taken as the
// player chose it (it may be reached through a link); below it, a symbolic link, a junction or a
// mount point met where a folder or a file is expected stops the call, and nothing is moved,
// made or removed through it.
//
// Linux: each folder below is opened by handle (openat with O_NOFOLLOW | O_DIRECTORY, its device
// the same as its parent's) and every call works relative to those handles, so a link swapped in
// after a folder was opened is not followed either. Windows: each folder on the way is opened
// without FILE_SHARE_DELETE, checked to be no link and held, so it cannot be renamed or replaced
// by one while the calls work in it.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace vortelin::platform {

// A path below the root: its components, each one plain name.
using Below = std::vector<std::string>;

struct NoFollowError {
    std::error_code error;
    // The link met, below the root ("/" between components); empty when the error is another one.
    std::string link;
    explicit operator bool() const { return static_cast<bool>(error); }
};

enum class EntryKind : std::uint8_t { Missing, File, Folder, Link };

struct EntryLook {
    NoFollowError error;  // a link on the way, or a folder that could not be opened
    EntryKind kind = EntryKind::Missing;
    std::uint64_t id = 0;  // the file's identity on its volume (see file_identity)
};

class NoFollowRoot {
  public:
    explicit NoFollowRoot(std::filesystem::path root);
    ~NoFollowRoot();
    NoFollowRoot(const NoFollowRoot&) = delete;
    NoFollowRoot& operator=(const NoFollowRoot&) = delete;

    const std::filesystem::path& root() const { return root_; }

    // What stands at the path, its last component not followed.
    EntryLook look(const Below& path);
    // Renames from (below this root) to to (below to_root), replacing a file there. Refused when
    // the entry moved is a link. exchange: swaps the two in one step (Linux only; a link at `to`
    // only moves to `from`), function_not_supported elsewhere.
    NoFollowError rename(const Below& from, NoFollowRoot& to_root, const Below& to, bool exchange = false);
    // Makes a folder; one already there is no error, a file or a link there is.
    NoFollowError make_folder(const Below& path);
    // Removes an empty folder.
    NoFollowError remove_folder(const Below& path);
    // The entries of a folder (sorted by name; no "." and "..").
    struct Named {
        std::string name;
        EntryKind kind = EntryKind::File;
    };
    std::vector<Named> names_in(const Below& folder, NoFollowError& error);

  private:
    // A file descriptor on Linux, a HANDLE on Windows.
    using Handle = std::intptr_t;
    // The folder of the first count components, opened (and kept) on the way down; none on error.
    std::optional<Handle> folder(const Below& path, std::size_t count, NoFollowError& error);
    // A folder that moved: what was opened at or below it no longer stands there.
    void forget(const Below& path);
    static void close_handle(Handle handle);

    std::filesystem::path root_;
    std::map<std::string, Handle> opened_;  // joined components -> handle; "" is the root
};

// The error a link on the way gives (ELOOP's condition on every platform).
bool is_link_refusal(const NoFollowError& error);

}  // namespace vortelin::platform
