#pragma once

// Operating-system services behind one small interface. os_posix.cpp and os_windows.cpp
// implement it; CMake compiles the one that fits the target.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace vortelin::platform {

// The Windows build. Decisions that differ by platform take this as an argument, so that both
// sides are tested on every platform.
#ifdef _WIN32
inline constexpr bool kWindows = true;
#else
inline constexpr bool kWindows = false;
#endif

// Files. Paths are native (wide on Windows); errors carry the operating system's own codes.
std::FILE* open_file(const std::filesystem::path& path, const char* mode, std::error_code& error);
// Creates or truncates a file for writing ("wb") that only its owner may read or write from its
// creation on (POSIX: mode 0600 given to open, a link at the path is not followed). Windows: as
// open_file; the user's profile folder keeps it private.
std::FILE* open_private_file(const std::filesystem::path& path, std::error_code& error);
// Creates the folder and the missing ones above it; the folder itself is for its owner only
// (POSIX 0700, also when it was there already). Windows: as create_directories.
std::error_code create_private_folder(const std::filesystem::path& folder);
// Seals a secret for the current user on this machine (Windows' DPAPI, CryptProtectData): only
// the same user can open the sealed bytes again. Where the system has no such service (POSIX),
// both fail with std::errc::function_not_supported.
inline constexpr bool kSealsSecrets = kWindows;
std::optional<std::vector<std::uint8_t>> seal_for_user(const std::vector<std::uint8_t>& secret,
                                                       std::error_code& error);
std::optional<std::vector<std::uint8_t>> open_sealed(const std::vector<std::uint8_t>& sealed,
                                                     std::error_code& error);
// The error behind the last failed read, write or close on a file from open_file.
std::error_code last_io_error();
// Opens a file for reading when it is a regular file on disk. The open never waits (a FIFO without
// a writer, a device); anything but a regular file is closed again at once and reported through
// not_regular, with no error code.
struct OpenedForReading {
    std::FILE* file = nullptr;
    std::error_code error;
    bool not_regular = false;
};
OpenedForReading open_for_reading(const std::filesystem::path& path);
// Moves a file opened for reading to its last max_bytes (all of a shorter file, also over 2 GiB)
// and gives how many bytes are left from there; nothing on failure, with error set.
std::optional<std::uint64_t> seek_to_tail(std::FILE* file, std::uint64_t max_bytes, std::error_code& error);
// Moves a file's position to offset from its start, past 2 GiB too; 0 when it moved.
int seek_file(std::FILE* file, std::uint64_t offset);
// A file opened for reading and writing that no other process can write, or delete from under
// it, until it is closed; the system lets go of it when the process ends, also by a kill.
// busy: another process has it open that way (no error code then).
struct ExclusiveFile {
    std::FILE* file = nullptr;
    std::error_code error;
    bool busy = false;
};
// create: make the file when it is missing (else a missing file is an error). Deleting the path
// while holding it is allowed; a process that then opens the name gets a new file, never the
// deleted one.
ExclusiveFile open_exclusive(const std::filesystem::path& path, bool create);
// Empties an open file and puts its position at the start.
std::error_code truncate_file(std::FILE* file);
// Pushes a written file's data out of the program and the system's caches onto the disk.
std::error_code flush_to_disk(std::FILE* file);
// Makes a rename in the folder last through a power cut (POSIX; Windows renames write through).
void flush_folder(const std::filesystem::path& folder);
// The path in a form the system accepts beyond 260 characters (a game folder deep in a library):
// on Windows a long path becomes absolute and normal, then gets the \\?\ prefix, which turns off
// the system's own clean-up and its length limit; short paths, and every path elsewhere, stay as
// they are.
std::filesystem::path without_length_limit(const std::filesystem::path& path);
// Whether the system lets a file be replaced: on Windows a read-only file may be renamed away but
// not overwritten, so a job that would replace it by renames is refused (ERROR_ACCESS_DENIED)
// before it starts moving. No error for anything else, and always none elsewhere.
std::error_code refuses_replacement(const std::filesystem::path& file);
// Renames from over to, replacing an existing file; on Windows it returns once the rename is on disk.
void replace_path(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& error);
// The volume an existing folder is on, as the player knows it: the drive ("D:\") or mounted folder
// on Windows ("D:" alone would read as a typo before the colon of a sentence), the mount point ("/",
// "/home") elsewhere. The folder itself when the system cannot tell.
std::string volume_name(const std::filesystem::path& folder);

// What a path names, without following a link at its end (on Windows every reparse point, such as
// a junction, counts as a link). File stands for anything that is neither a folder nor a link.
enum class PathKind : std::uint8_t { Missing, File, Folder, Link };
PathKind path_kind(const std::filesystem::path& path);
// The names in a folder, without "." and "..". The error is set when the folder cannot be listed.
// Unlike MinGW's directory_iterator, this also lists folders whose paths pass 260 characters.
std::vector<std::filesystem::path> folder_names(const std::filesystem::path& folder, std::error_code& error);
// Removes a file, a link (not what it points to) or an empty folder, whatever the path's length.
std::error_code remove_path(const std::filesystem::path& path);
// The same without waiting for the disk, for the many renames of a move step, which its journal
// can redo after a power cut.
void move_path(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& error);
// Swaps two files in one atomic step (Linux renameat2 RENAME_EXCHANGE): a move step replaces a file
// and keeps the original with one call instead of two renames. Fails with
// std::errc::function_not_supported where the system or the file system has no such call.
void exchange_paths(const std::filesystem::path& a, const std::filesystem::path& b, std::error_code& error);
// What names a file on its volume (its inode number, or Windows' file index), and whether it is a
// folder; the path's last component is not followed. None when nothing is there.
struct FileIdentity {
    std::uint64_t id = 0;
    bool folder = false;
};
std::optional<FileIdentity> file_identity(const std::filesystem::path& path);
// Pushes a closed file's data onto the disk (POSIX fdatasync, Windows FlushFileBuffers).
std::error_code flush_file_data(const std::filesystem::path& file);
// Writes a closed file's data to the disk and waits for it, without committing the file system's
// journal (Linux sync_file_range), a piece at a time, asking go_on between pieces: false stops it
// with std::errc::operation_canceled. The flush_file_data after it then mostly has only the
// journal left, which one commit does for many files. Nothing where the system has no such call.
std::error_code write_out_file_data(const std::filesystem::path& file, const std::function<bool()>& go_on);
// Starts writing a closed file's data to the disk (Linux sync_file_range), so a later flush finds
// little left to write. It may wait while the disk's queue is full, though never for the data to
// arrive; a piece at a time, asking go_on between pieces. Nothing where the system has no such
// call, as can_start_write_back() says.
void start_write_back(const std::filesystem::path& file, const std::function<bool()>& go_on);
bool can_start_write_back();
// Whether the file system treats "A.dll" and "a.dll" as one file (Windows) or two.
bool file_names_ignore_case();
// The system's message text for an error code, without the number.
std::string os_error_message(std::error_code error);
unsigned long process_id();
// Whether a process with this id is running now (ids are reused, so "yes" may be another program).
bool process_running(unsigned long id);
// The program files of the running processes whose program is named file_name (ASCII case ignored),
// as full paths. Windows: the system's process list (a process the user may not look at is left
// out: its folder is unknown). Elsewhere also the Windows programs Wine runs: their program file
// is Wine's loader and their command line names the program, as a unix path or a Windows one
// (mapped through the drives of the process's Wine prefix).
std::vector<std::filesystem::path> running_programs_named(std::string_view file_name);

// An environment variable as UTF-8 text, or none when it is unset.
std::optional<std::string> environment_variable(const char* name);

// Where settings.json and session.json live: APPDATA joined with "Vortelin Launcher".
// Elsewhere, with APPDATA unset: $XDG_CONFIG_HOME (else ~/.config) joined with the same name.
std::optional<std::filesystem::path> config_folder();

// Where downloads wait between attempts: LOCALAPPDATA joined with "Vortelin Launcher\downloads"
// on Windows; elsewhere $XDG_CACHE_HOME (else ~/.cache) joined with "vortelin-launcher/downloads".
std::optional<std::filesystem::path> download_cache_folder();

// Where the game usually is when the player has chosen nothing yet.
std::string default_game_folder();

// Starts a program with the given arguments and does not wait for it. False when it could not start.
bool start_detached(const std::string& program, const std::vector<std::string>& arguments);
// Whether a program started by start_watched has ended since; asked from any thread.
using ProgramEnded = std::function<bool()>;
// As start_detached, and tells afterwards whether the program has ended; none when it could not start.
std::optional<ProgramEnded> start_watched(const std::string& program,
                                          const std::vector<std::string>& arguments);

// Opens an address with the user's default browser (Windows: rundll32 url.dll,FileProtocolHandler).
// Does not wait for the answer.
void open_in_browser(const std::string& url);

// How the system took a request to open something. Not accepted: error holds the system's reason
// when the opener could not be started; said holds the opener's own refusal (its message on
// standard error, or how it ended).
struct OpenAnswer {
    std::error_code error;
    std::string said;
    std::string opener;  // the program that was to answer, where the launcher picked one
    bool accepted() const { return !error && said.empty(); }
};

// Opens an address with the system's handler for its scheme (xdg-open; Windows: the shell's
// handler) and waits for the answer: the opener's end, at most a few seconds (one still running
// then, such as Steam starting up, has taken it). Only the launcher's own addresses go here
// (fixed, or of a fixed scheme and path with escaped parts): the handler of an arbitrary scheme
// could do anything.
OpenAnswer open_address(const std::string& address);

// Starts a program without arguments in the given working folder and does not wait for it.
// The system's error when it could not start.
std::error_code start_in_folder(const std::filesystem::path& program, const std::filesystem::path& folder);

// Steam's install folders as the Windows registry names them (HKCU SteamPath first, then the
// machine-wide InstallPath), UTF-8 and unchanged; none elsewhere.
std::vector<std::string> steam_folders_from_registry();

// Shows a file in the desktop's file manager (Windows: explorer /select,; elsewhere the desktop's
// FileManager1 service, else xdg-open on its folder) and waits for the answer, as open_address.
OpenAnswer show_in_file_manager(const std::filesystem::path& file);

// The system's font files with CJK glyphs, in the order they are to be tried (those that exist):
// Windows' own (Microsoft YaHei, Yu Gothic, Malgun Gothic, MS Gothic, SimSun), Noto CJK elsewhere.
std::vector<std::filesystem::path> cjk_font_files();

// The running executable, when the system can tell.
std::optional<std::filesystem::path> executable_path();

}  // namespace vortelin::platform
