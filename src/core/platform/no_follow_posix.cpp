/*
 * Renames, creates, removes and lists entries below a root folder without passing through a link
 * under it, using directory descriptors instead of full paths. folder() walks down from the root
 * one name at a time and keeps each descriptor in opened_ under its slash-joined path, until
 * forget() or the destructor closes it. rename(), make_folder() and remove_folder() take the
 * parent's descriptor from folder() and act on the last name relative to it. A descriptor stays
 * with its folder when that folder moves, so forget() has to run before a path is walked again for
 * a rename or removal.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "platform/no_follow.hpp"

namespace vortelin::platform {
namespace fs = std::filesystem;

namespace {

// With path {"mods", "a", "b"} and count 2 this gives "mods/a", the same text folder() builds as
// its key in opened_. A count past the end is cut to the path's size.
std::string joined(const Below& path, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count && i < path.size(); ++i) {
        if (!text.empty()) text += '/';
        text += path[i];
    }
    return text;
}

NoFollowError os_error(int code) {
    return {std::error_code(code, std::system_category()), {}};
}

// The text put in link is what marks the error as a refusal for is_link_refusal(); os_error()
// leaves it empty.
NoFollowError link_at(const Below& path, std::size_t count) {
    return {std::make_error_code(std::errc::too_many_symbolic_link_levels), joined(path, count)};
}

// A failed fstat counts as another device, so folder() refuses what it cannot compare.
bool on_same_device(int above, int here) {
    struct stat a {};
    struct stat b {};
    return fstat(above, &a) == 0 && fstat(here, &b) == 0 && a.st_dev == b.st_dev;
}

}  // namespace

bool is_link_refusal(const NoFollowError& error) {
    return !error.link.empty();
}

NoFollowRoot::NoFollowRoot(fs::path root) : root_(std::move(root)) {}

NoFollowRoot::~NoFollowRoot() {
    for (const auto& [key, handle] : opened_) close_handle(handle);
}

void NoFollowRoot::close_handle(Handle handle) {
    ::close(static_cast<int>(handle));
}

void NoFollowRoot::forget(const Below& path) {
    const auto key = joined(path, path.size());
    for (auto it = opened_.lower_bound(key); it != opened_.end();) {
        if (it->first != key && !(it->first.starts_with(key) && it->first[key.size()] == '/')) break;
        // The map holds bare descriptor numbers, so each is closed before its entry goes; erase
        // then hands back the next valid iterator.
        close_handle(it->second);
        it = opened_.erase(it);
    }
}

// Gives the descriptor of the first count names of path, or of the root for count 0. It stays
// owned by opened_, so callers must not close it. count must not pass path.size(); callers using
// size() - 1 reject an empty path first, since the subtraction would wrap round.
std::optional<NoFollowRoot::Handle> NoFollowRoot::folder(const Below& path, std::size_t count,
                                                         NoFollowError& error) {
    auto found = opened_.find("");
    if (found == opened_.end()) {
        // The root as the player chose it: a link to it is followed.
        const int handle = ::open(root_.empty() ? "." : root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (handle < 0) {
            error = os_error(errno);
            return std::nullopt;
        }
        found = opened_.emplace("", handle).first;
    }
    auto parent = static_cast<int>(found->second);
    std::string key;
    for (std::size_t depth = 1; depth <= count; ++depth) {
        const auto& name = path[depth - 1];
        if (!key.empty()) key += '/';
        key += name;
        // A folder opened earlier is reused without opening or checking it again.
        if (const auto it = opened_.find(key); it != opened_.end()) {
            parent = static_cast<int>(it->second);
            continue;
        }
        const int handle = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (handle < 0) {
            // Saved at once, because the fstatat below may overwrite errno.
            const int code = errno;
            struct stat info {};
            // O_NOFOLLOW together with O_DIRECTORY can report a link as ELOOP or as ENOTDIR, and a
            // plain file gives ENOTDIR too. Looking at the entry itself tells the two apart.
            if ((code == ELOOP || code == ENOTDIR) &&
                fstatat(parent, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode)) {
                error = link_at(path, depth);
            } else {
                error = os_error(code);
            }
            return std::nullopt;
        }
        // Another file system mounted here is not the game's folder either.
        if (!on_same_device(parent, handle)) {
            ::close(handle);
            error = link_at(path, depth);
            return std::nullopt;
        }
        // Stored only after the device check, so a refused folder never gets into opened_.
        opened_.emplace(key, handle);
        parent = handle;
    }
    return parent;
}

// A link on the way is an error, while a link at the path itself is reported as its kind. For
// {"mods", "a.txt"}, folder() opens "mods" and fstatat then looks at "a.txt" inside it.
EntryLook NoFollowRoot::look(const Below& path) {
    EntryLook look;
    if (path.empty()) {
        look.error = os_error(EINVAL);
        return look;
    }
    NoFollowError error;
    const auto parent = folder(path, path.size() - 1, error);
    if (!parent) {
        // A folder on the way that is missing, or a file: nothing stands at the path.
        if (!is_link_refusal(error) && (error.error.value() == ENOENT || error.error.value() == ENOTDIR))
            return look;
        look.error = std::move(error);
        return look;
    }
    struct stat info {};
    if (fstatat(static_cast<int>(*parent), path.back().c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT) look.error = os_error(errno);
        return look;
    }
    // An inode number tells files apart only within one file system.
    look.id = static_cast<std::uint64_t>(info.st_ino);
    if (S_ISLNK(info.st_mode)) {
        look.kind = EntryKind::Link;
    } else if (S_ISDIR(info.st_mode)) {
        // A device number that differs from the parent's means something is mounted here; it is
        // reported as Link, in line with the refusal in folder().
        struct stat above {};
        const bool mounted = fstat(static_cast<int>(*parent), &above) == 0 && above.st_dev != info.st_dev;
        look.kind = mounted ? EntryKind::Link : EntryKind::Folder;
    } else {
        look.kind = EntryKind::File;
    }
    return look;
}

NoFollowError NoFollowRoot::rename(const Below& from, NoFollowRoot& to_root, const Below& to, bool exchange) {
    if (from.empty() || to.empty()) return os_error(EINVAL);
    const auto source = look(from);
    if (source.error) return source.error;
    if (source.kind == EntryKind::Link) return link_at(from, from.size());
    if (source.kind == EntryKind::Missing) return os_error(ENOENT);
    // What was opened inside the moved folders stands elsewhere after the rename. (A link at `to`
    // of an exchange goes into the staging folder itself: nothing is written through it.)
    if (source.kind == EntryKind::Folder) forget(from);
    // Both forgets come before the folder() calls below, which open again whatever parents they
    // still need.
    to_root.forget(to);
    NoFollowError error;
    const auto from_parent = folder(from, from.size() - 1, error);
    if (!from_parent) return error;
    const auto to_parent = to_root.folder(to, to.size() - 1, error);
    if (!to_parent) return error;
    const auto a = static_cast<int>(*from_parent);
    const auto b = static_cast<int>(*to_parent);
    if (!exchange) {
        // renameat does not follow a link in either last name: one standing at `to` is itself
        // replaced.
        if (::renameat(a, from.back().c_str(), b, to.back().c_str()) != 0) return os_error(errno);
        return {};
    }
#ifdef RENAME_EXCHANGE
    if (::renameat2(a, from.back().c_str(), b, to.back().c_str(), RENAME_EXCHANGE) == 0) return {};
    // These codes are turned into one error, so that a caller can tell a swap that is not
    // supported from one that failed.
    if (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP)
        return {std::make_error_code(std::errc::function_not_supported), {}};
    return os_error(errno);
#else
    return {std::make_error_code(std::errc::function_not_supported), {}};
#endif
}

// Makes only the last folder; a missing one above it comes back as the error from folder(). A
// folder already there counts as success, so the call can be repeated.
NoFollowError NoFollowRoot::make_folder(const Below& path) {
    if (path.empty()) return os_error(EINVAL);
    NoFollowError error;
    const auto parent = folder(path, path.size() - 1, error);
    if (!parent) return error;
    if (::mkdirat(static_cast<int>(*parent), path.back().c_str(), 0777) == 0) return {};
    if (errno != EEXIST) return os_error(errno);
    // EEXIST does not say what stands there, so look() decides between a folder, a link and a
    // file.
    const auto there = look(path);
    if (there.error) return there.error;
    if (there.kind == EntryKind::Folder) return {};
    if (there.kind == EntryKind::Link) return link_at(path, path.size());
    return os_error(EEXIST);
}

NoFollowError NoFollowRoot::remove_folder(const Below& path) {
    if (path.empty()) return os_error(EINVAL);
    const auto there = look(path);
    if (there.error) return there.error;
    if (there.kind == EntryKind::Link) return link_at(path, path.size());
    // A kept descriptor would go on naming the removed folder, even after a new one is made at the
    // same path.
    forget(path);
    NoFollowError error;
    const auto parent = folder(path, path.size() - 1, error);
    if (!parent) return error;
    // Never follows a link at the end: rmdir of one fails.
    if (::unlinkat(static_cast<int>(*parent), path.back().c_str(), AT_REMOVEDIR) != 0) return os_error(errno);
    return {};
}

std::vector<NoFollowRoot::Named> NoFollowRoot::names_in(const Below& path, NoFollowError& error) {
    std::vector<Named> names;
    const auto handle = folder(path, path.size(), error);
    if (!handle) return names;
    // The listing takes a handle of its own: closing it must leave the kept one open.
    const int listed = ::openat(static_cast<int>(*handle), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listed < 0) {
        error = os_error(errno);
        return names;
    }
    // On success the stream owns listed, and closedir closes it; only the failure branch below
    // closes it by hand.
    DIR* stream = ::fdopendir(listed);
    if (!stream) {
        error = os_error(errno);
        ::close(listed);
        return names;
    }
    // readdir returns null both at the end and on an error. Only errno tells them apart, so it is
    // cleared before each call.
    errno = 0;
    while (const auto* entry = ::readdir(stream)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") {
            errno = 0;
            continue;
        }
        auto kind = EntryKind::File;
        if (entry->d_type == DT_DIR) {
            kind = EntryKind::Folder;
        } else if (entry->d_type == DT_LNK) {
            // The entry's own type is used, so a link to a folder is listed as Link.
            kind = EntryKind::Link;
        } else if (entry->d_type == DT_UNKNOWN) {
            // Some file systems do not fill in d_type, so the entry is asked directly. If that
            // fails, it stays listed as File.
            struct stat info {};
            if (fstatat(listed, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0) {
                kind = S_ISLNK(info.st_mode) ? EntryKind::Link
                                             : (S_ISDIR(info.st_mode) ? EntryKind::Folder : EntryKind::File);
            }
        }
        names.push_back({name, kind});
        errno = 0;
    }
    // After a read error the names gathered so far are still returned, together with the error.
    if (errno != 0) error = os_error(errno);
    ::closedir(stream);
    // readdir promises no order; sorting makes the result repeatable.
    std::sort(names.begin(), names.end(), [](const Named& a, const Named& b) { return a.name < b.name; });
    return names;
}

}  // namespace vortelin::platform
