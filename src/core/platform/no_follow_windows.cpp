// Windows form of the renames that never pass through a link: each folder on the way is opened
// as itself (FILE_FLAG_OPEN_REPARSE_POINT), refused when it is a symbolic link, a junction or a
// mount point, and held without FILE_SHARE_DELETE, so nobody can rename it or put a link in its
// place while the calls below it run. The calls then use paths, which can only resolve through
// the folders held.

#include <windows.h>

#include <algorithm>

#include "platform/no_follow.hpp"
#include "platform/os.hpp"
#include "platform/utf8_path.hpp"

namespace vortelin::platform {
namespace fs = std::filesystem;

namespace {

// Reparse points that lead elsewhere; others (cloud placeholders, deduplicated files) are the file.
constexpr DWORD kSymlinkTag = 0xA000000CUL;
constexpr DWORD kMountPointTag = 0xA0000003UL;  // junctions and mounted volumes
constexpr DWORD kUnixSymlinkTag = 0xA000001DUL;

// The whole tag is compared, so a reparse point with any other tag is treated as an ordinary file
// or folder.
bool is_link_tag(DWORD tag) {
    return tag == kSymlinkTag || tag == kMountPointTag || tag == kUnixSymlinkTag;
}

// The result serves both as the key in opened_ and as the link text of a refusal: {"mods", "a"}
// with count 1 gives "mods".
std::string joined(const Below& path, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count && i < path.size(); ++i) {
        if (!text.empty()) text += '/';
        text += path[i];
    }
    return text;
}

// The code is stored as an int in the system category; look() casts it back to DWORD to test it
// with is_missing_code().
NoFollowError win32_error(DWORD code) {
    return {std::error_code(static_cast<int>(code), std::system_category()), {}};
}

// Call it straight after the failed call, since a later system call may replace the thread's last
// error.
NoFollowError last_error() {
    return win32_error(GetLastError());
}

NoFollowError link_at(const Below& path, std::size_t count) {
    return {std::make_error_code(std::errc::too_many_symbolic_link_levels), joined(path, count)};
}

// ERROR_DIRECTORY belongs here because folder() gives it when a file stands where a folder is
// needed, and nothing can exist below a file. A name the system rejects as invalid cannot be there
// either.
bool is_missing_code(DWORD code) {
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND || code == ERROR_INVALID_NAME ||
           code == ERROR_DIRECTORY;
}

// What open_entry() learned about an entry. The receiver owns handle and must close it unless it
// is INVALID_HANDLE_VALUE; the other values stay usable after that.
struct Opened {
    HANDLE handle = INVALID_HANDLE_VALUE;
    DWORD attributes = 0;
    DWORD tag = 0;
    std::uint64_t id = 0;
};

// Opens the entry itself, never what a link at it names. share: FILE_SHARE_* flags.
Opened open_entry(const fs::path& path, DWORD share) {
    // FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open a folder at all. After a failure
    // nothing more is asked of the system, so that the caller can still read the last error.
    Opened opened;
    opened.handle =
        CreateFileW(without_length_limit(path).c_str(), FILE_READ_ATTRIBUTES, share, nullptr, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (opened.handle == INVALID_HANDLE_VALUE) return opened;
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileInformationByHandle(opened.handle, &info)) {
        opened.attributes = info.dwFileAttributes;
        // The high half is widened before the shift, because shifting a 32-bit value by 32 is
        // undefined. High 1 and low 2 give 4294967298.
        opened.id = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    }
    if ((opened.attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        FILE_ATTRIBUTE_TAG_INFO tag{};
        if (GetFileInformationByHandleEx(opened.handle, FileAttributeTagInfo, &tag, sizeof tag)) {
            opened.tag = tag.ReparseTag;
        }
    }
    return opened;
}

bool is_link(const Opened& opened) {
    return (opened.attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && is_link_tag(opened.tag);
}

// Builds the native path of the first count names below root; count 0 gives the root itself. Names
// are kept as UTF-8 and converted here one by one.
fs::path path_of(const fs::path& root, const Below& path, std::size_t count) {
    auto result = root;
    for (std::size_t i = 0; i < count && i < path.size(); ++i) result /= vortelin::path_from_utf8(path[i]);
    return result;
}

}  // namespace

// Works because link_at() fills in link and win32_error() leaves it empty.
bool is_link_refusal(const NoFollowError& error) {
    return !error.link.empty();
}

NoFollowRoot::NoFollowRoot(fs::path root) : root_(std::move(root)) {}

NoFollowRoot::~NoFollowRoot() {
    for (const auto& [key, handle] : opened_) close_handle(handle);
}

void NoFollowRoot::close_handle(Handle handle) {
    // 0 is the value folder() uses for the root, which has no handle to close.
    if (handle != 0) CloseHandle(reinterpret_cast<HANDLE>(handle));
}

// folder() accepts a key found in opened_ without looking at the disk, so entries for a path about
// to be moved or removed have to leave the map first.
void NoFollowRoot::forget(const Below& path) {
    const auto key = joined(path, path.size());
    for (auto it = opened_.lower_bound(key); it != opened_.end();) {
        if (it->first != key && !(it->first.starts_with(key) && it->first[key.size()] == '/')) break;
        close_handle(it->second);
        it = opened_.erase(it);
    }
}

// Checks and opens the first count names of path. For the root it returns an optional that holds
// 0, so callers must test the optional and not the number. count must not pass path.size().
std::optional<NoFollowRoot::Handle> NoFollowRoot::folder(const Below& path, std::size_t count,
                                                         NoFollowError& error) {
    // Most calls name a folder already held: one lookup, no walk.
    if (count > 0) {
        if (const auto it = opened_.find(joined(path, count)); it != opened_.end()) return it->second;
    }
    // The root as the player chose it is not held: 0 stands for it.
    Handle parent = 0;
    std::string key;
    for (std::size_t depth = 1; depth <= count; ++depth) {
        if (!key.empty()) key += '/';
        key += path[depth - 1];
        // With {"mods", "a", "b"} and count 3, a held "mods/a" is taken over here and only
        // "mods/a/b" is opened.
        if (const auto it = opened_.find(key); it != opened_.end()) {
            parent = it->second;
            continue;
        }
        auto opened = open_entry(path_of(root_, path, depth), FILE_SHARE_READ | FILE_SHARE_WRITE);
        if (opened.handle == INVALID_HANDLE_VALUE) {
            error = last_error();
            return std::nullopt;
        }
        // The link test comes before the folder test because a junction has the directory
        // attribute too and would pass as a folder.
        if (is_link(opened)) {
            CloseHandle(opened.handle);
            error = link_at(path, depth);
            return std::nullopt;
        }
        if ((opened.attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
            CloseHandle(opened.handle);
            error = win32_error(ERROR_DIRECTORY);
            return std::nullopt;
        }
        // From here opened_ owns the handle, which stays open until forget() or the destructor
        // closes it.
        parent = reinterpret_cast<Handle>(opened.handle);
        opened_.emplace(key, parent);
    }
    return parent;
}

EntryLook NoFollowRoot::look(const Below& path) {
    EntryLook look;
    if (path.empty()) {
        look.error = win32_error(ERROR_INVALID_PARAMETER);
        return look;
    }
    NoFollowError error;
    if (!folder(path, path.size() - 1, error)) {
        // A missing folder on the way means there is no entry to describe, which is not an error.
        // A link on the way is one, even though the path might resolve through it.
        if (!is_link_refusal(error) && is_missing_code(static_cast<DWORD>(error.error.value()))) return look;
        look.error = std::move(error);
        return look;
    }
    // Sharing everything, delete included, keeps this short look from getting in the way of other
    // programs using the entry.
    auto opened =
        open_entry(path_of(root_, path, path.size()), FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
    if (opened.handle == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        if (!is_missing_code(code)) look.error = win32_error(code);
        return look;
    }
    // The id, attributes and tag were already copied into opened, so the handle can go before they
    // are read.
    CloseHandle(opened.handle);
    look.id = opened.id;
    if (is_link(opened)) {
        look.kind = EntryKind::Link;
    } else {
        look.kind = (opened.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? EntryKind::Folder : EntryKind::File;
    }
    return look;
}

NoFollowError NoFollowRoot::rename(const Below& from, NoFollowRoot& to_root, const Below& to, bool exchange) {
    if (from.empty() || to.empty()) return win32_error(ERROR_INVALID_PARAMETER);
    // Windows has no atomic swap of two entries.
    if (exchange) return {std::make_error_code(std::errc::function_not_supported), {}};
    // Only the source is looked at. A link there is refused, not moved, and a missing source is
    // reported before any handle is dropped.
    const auto source = look(from);
    if (source.error) return source.error;
    if (source.kind == EntryKind::Link) return link_at(from, from.size());
    if (source.kind == EntryKind::Missing) return win32_error(ERROR_FILE_NOT_FOUND);
    // A folder held here could not be renamed: what was opened inside it goes first.
    forget(from);
    // Both forgets run before the two folder() calls, which check and open the parents again where
    // needed. In the other order forget() could close a handle that had just been opened for this
    // move.
    to_root.forget(to);
    NoFollowError error;
    if (!to_root.folder(to, to.size() - 1, error)) return error;
    if (!folder(from, from.size() - 1, error)) return error;
    // The flag allows an existing file to be replaced, but not a folder. Without
    // MOVEFILE_COPY_ALLOWED a move to another volume fails instead of turning into a copy.
    if (!MoveFileExW(without_length_limit(path_of(root_, from, from.size())).c_str(),
                     without_length_limit(path_of(to_root.root_, to, to.size())).c_str(),
                     MOVEFILE_REPLACE_EXISTING))
        return last_error();
    return {};
}

// folder() has to accept the parents before the new folder is made by path. It does not create
// missing ones: their absence is returned as the error.
NoFollowError NoFollowRoot::make_folder(const Below& path) {
    if (path.empty()) return win32_error(ERROR_INVALID_PARAMETER);
    NoFollowError error;
    if (!folder(path, path.size() - 1, error)) return error;
    if (CreateDirectoryW(without_length_limit(path_of(root_, path, path.size())).c_str(), nullptr)) return {};
    const DWORD code = GetLastError();
    if (code != ERROR_ALREADY_EXISTS) return win32_error(code);
    // The code only says that the name is taken. An existing folder is success, a link is refused,
    // and anything else keeps the original error.
    const auto there = look(path);
    if (there.error) return there.error;
    if (there.kind == EntryKind::Folder) return {};
    if (there.kind == EntryKind::Link) return link_at(path, path.size());
    return win32_error(ERROR_ALREADY_EXISTS);
}

NoFollowError NoFollowRoot::remove_folder(const Below& path) {
    if (path.empty()) return win32_error(ERROR_INVALID_PARAMETER);
    const auto there = look(path);
    if (there.error) return there.error;
    if (there.kind == EntryKind::Link) return link_at(path, path.size());
    // Only a folder passes, so a missing path gives ERROR_DIRECTORY just as a file does.
    if (there.kind != EntryKind::Folder) return win32_error(ERROR_DIRECTORY);
    // A handle still open on the folder can keep it from going away, so it is closed before the
    // removal.
    forget(path);
    if (!RemoveDirectoryW(without_length_limit(path_of(root_, path, path.size())).c_str()))
        return last_error();
    return {};
}

std::vector<NoFollowRoot::Named> NoFollowRoot::names_in(const Below& path, NoFollowError& error) {
    std::vector<Named> names;
    // The walk covers the whole path, last name included, so a link there is refused before
    // anything is listed. An empty path lists the root.
    if (!folder(path, path.size(), error)) return names;
    std::error_code listed;
    for (const auto& name : folder_names(path_of(root_, path, path.size()), listed)) {
        // For path {"mods"} and the name "a.dll" this becomes {"mods", "a.dll"}, so look() sorts
        // entries into kinds by the same link rule as rename(). Its error is not passed on: the
        // name is listed with whatever kind it gave.
        auto entry = path;
        entry.push_back(vortelin::utf8_from_path(name));
        names.push_back({entry.back(), look(entry).kind});
    }
    // The names already collected are returned along with the error, so callers must check error
    // and not just an empty list.
    if (listed) error = {listed, {}};
    // Compares the UTF-8 bytes, so upper case comes first: "B.dll" stands before "a.dll".
    std::sort(names.begin(), names.end(), [](const Named& a, const Named& b) { return a.name < b.name; });
    return names;
}

}  // namespace vortelin::platform
