// Windows implementation of the OS services: wide (UTF-16) paths and environment, Win32 error
// codes with the system's own message texts, CreateProcessW for the browser and Explorer.

#include <fcntl.h>
#include <io.h>
#include <share.h>
// tlhelp32.h needs windows.h before it.
// clang-format off
#include <windows.h>
#include <objbase.h>
#include <shellapi.h>
#include <tlhelp32.h>
#include <wincrypt.h>
// clang-format on

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <memory>
#include <type_traits>

#include "platform/missing.hpp"
#include "platform/os.hpp"
#include "platform/utf8_path.hpp"
#include "platform/windows_command_line.hpp"
#include "platform/windows_text.hpp"

namespace vortelin::platform {
namespace fs = std::filesystem;

namespace {

// The C runtime keeps the Win32 code behind its last failure in _doserrno, next to errno; the
// Win32 code is the one whose number and message the player sees elsewhere in Windows.
std::error_code crt_error() {
    if (_doserrno != 0) return {static_cast<int>(_doserrno), std::system_category()};
    if (errno != 0) return {errno, std::generic_category()};
    return {EIO, std::generic_category()};
}

std::error_code last_win32_error() {
    return {static_cast<int>(GetLastError()), std::system_category()};
}

// CON, NUL, COM1 and the like name a device in every folder, whatever extension follows.
bool is_device_name(const fs::path& name) {
    std::wstring stem = name.filename().wstring();
    stem = stem.substr(0, stem.find(L'.'));
    while (!stem.empty() && (stem.back() == L' ' || stem.back() == L'.')) stem.pop_back();
    for (auto& c : stem) c = static_cast<wchar_t>(std::towupper(c));
    static constexpr std::array<std::wstring_view, 6> kNames{L"CON", L"PRN",    L"AUX",
                                                             L"NUL", L"CONIN$", L"CONOUT$"};
    for (auto device : kNames) {
        if (stem == device) return true;
    }
    return stem.size() == 4 && (stem.starts_with(L"COM") || stem.starts_with(L"LPT")) && stem[3] >= L'0' &&
           stem[3] <= L'9';
}

}  // namespace

fs::path without_length_limit(const fs::path& path) {
    // Below this length every call works without the prefix (CreateDirectoryW stops at 248).
    constexpr std::size_t kShortEnough = 240;
    const auto& text = path.native();
    if (text.size() < kShortEnough || text.starts_with(L"\\\\?\\") || text.starts_with(L"\\\\.\\"))
        return path;
    // What the system would make of the path itself: absolute, backslashes, "." and ".." resolved.
    std::wstring full(text.size() + MAX_PATH, L'\0');
    while (true) {
        const DWORD length =
            GetFullPathNameW(text.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
        if (length == 0) return path;
        if (length < full.size()) {
            full.resize(length);
            break;
        }
        full.resize(length);
    }
    if (full.starts_with(L"\\\\")) return fs::path(L"\\\\?\\UNC\\" + full.substr(2));  // \\server\share\...
    if (full.size() >= 3 && full[1] == L':' && full[2] == L'\\') return fs::path(L"\\\\?\\" + full);
    return path;
}

int seek_file(std::FILE* file, std::uint64_t offset) {
    return _fseeki64(file, static_cast<__int64>(offset), SEEK_SET);
}

std::optional<std::uint64_t> seek_to_tail(std::FILE* file, std::uint64_t max_bytes, std::error_code& error) {
    if (_fseeki64(file, 0, SEEK_END) != 0) {
        error = last_io_error();
        return std::nullopt;
    }
    const auto size = _ftelli64(file);
    if (size < 0) {
        error = last_io_error();
        return std::nullopt;
    }
    const auto length = std::min(static_cast<std::uint64_t>(size), max_bytes);
    if (_fseeki64(file, size - static_cast<std::remove_const_t<decltype(size)>>(length), SEEK_SET) != 0) {
        error = last_io_error();
        return std::nullopt;
    }
    return length;
}

OpenedForReading open_for_reading(const fs::path& path) {
    OpenedForReading opened;
    if (is_device_name(path)) {
        opened.not_regular = true;
        return opened;
    }
    // What fopen does, with a wide path: other programs may read and write the file meanwhile.
    const HANDLE handle =
        CreateFileW(without_length_limit(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        opened.error = last_win32_error();
        // A folder cannot be opened this way at all: it is no file to read, not a refusal.
        const DWORD attributes = GetFileAttributesW(without_length_limit(path).c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            opened.error = {};
            opened.not_regular = true;
        }
        return opened;
    }
    // A pipe or a character device under a file's name is no file to read.
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        CloseHandle(handle);
        opened.not_regular = true;
        return opened;
    }
    const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
    if (descriptor == -1) {
        opened.error = crt_error();
        CloseHandle(handle);
        return opened;
    }
    opened.file = _fdopen(descriptor, "rb");
    if (!opened.file) {
        opened.error = crt_error();
        _close(descriptor);
    }
    return opened;
}

ExclusiveFile open_exclusive(const fs::path& given, bool create) {
    ExclusiveFile opened;
    const auto path = without_length_limit(given);
    // Others may read it, and may delete it only as this process does (the name goes at once, the
    // file when its last holder lets go), but never write it while it is held.
    HANDLE handle =
        CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                    create ? OPEN_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        // ACCESS_DENIED is also what a file that another process deleted but still holds answers.
        if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ||
            error == ERROR_ACCESS_DENIED) {
            opened.busy = true;
        } else {
            opened.error = {static_cast<int>(error), std::system_category()};
        }
        return opened;
    }
    const int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDWR | _O_BINARY);
    if (descriptor < 0) {
        opened.error = crt_error();
        CloseHandle(handle);
        return opened;
    }
    opened.file = _fdopen(descriptor, "r+b");
    if (!opened.file) {
        opened.error = crt_error();
        _close(descriptor);
    }
    return opened;
}

std::error_code truncate_file(std::FILE* file) {
    _doserrno = 0;
    errno = 0;
    if (std::fflush(file) != 0 || _chsize_s(_fileno(file), 0) != 0 || std::fseek(file, 0, SEEK_SET) != 0)
        return crt_error();
    return {};
}

std::error_code flush_to_disk(std::FILE* file) {
    _doserrno = 0;
    errno = 0;
    if (std::fflush(file) != 0 || _commit(_fileno(file)) != 0) return crt_error();
    return {};
}

// MoveFileExW with MOVEFILE_WRITE_THROUGH returns only once the rename is on disk.
void flush_folder(const fs::path&) {}

std::FILE* open_file(const fs::path& given, const char* mode, std::error_code& error) {
    const auto path = without_length_limit(given);
    if (std::strpbrk(mode, "wa+") != nullptr) {
        // Windows refuses to write a read-only file; Wine run as root does not, so ask first and
        // answer as Windows does.
        const DWORD attributes = GetFileAttributesW(path.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0 &&
            (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
            error = {ERROR_ACCESS_DENIED, std::system_category()};
            return nullptr;
        }
    }
    _doserrno = 0;
    errno = 0;
    // What fopen does, with a wide path: other programs may read and write the file meanwhile.
    std::FILE* file = _wfsopen(path.c_str(), wide_from_utf8(mode).c_str(), _SH_DENYNO);
    error = file ? std::error_code{} : crt_error();
    // A stale code must not be blamed for a later failed write on this file.
    _doserrno = 0;
    errno = 0;
    return file;
}

// The profile folder under APPDATA is private to the user already.
std::FILE* open_private_file(const fs::path& path, std::error_code& error) {
    return open_file(path, "wb", error);
}

std::error_code create_private_folder(const fs::path& folder) {
    std::error_code error;
    fs::create_directories(without_length_limit(folder), error);
    return error;
}

namespace {

// What DPAPI hands back is the system's to free; the secret is wiped first.
std::vector<std::uint8_t> take_blob(DATA_BLOB& blob) {
    std::vector<std::uint8_t> bytes(blob.pbData, blob.pbData + blob.cbData);
    SecureZeroMemory(blob.pbData, blob.cbData);
    LocalFree(blob.pbData);
    return bytes;
}

DATA_BLOB blob_of(const std::vector<std::uint8_t>& bytes) {
    return DATA_BLOB{static_cast<DWORD>(bytes.size()), const_cast<BYTE*>(bytes.data())};
}

}  // namespace

std::optional<std::vector<std::uint8_t>> seal_for_user(const std::vector<std::uint8_t>& secret,
                                                       std::error_code& error) {
    auto in = blob_of(secret);
    DATA_BLOB out{};
    // Bound to the user's logon secret (no CRYPTPROTECT_LOCAL_MACHINE); never asks anything on screen.
    if (!CryptProtectData(&in, L"Vortelin Launcher session", nullptr, nullptr, nullptr,
                          CRYPTPROTECT_UI_FORBIDDEN, &out)) {
        error = last_win32_error();
        return std::nullopt;
    }
    error = {};
    return take_blob(out);
}

std::optional<std::vector<std::uint8_t>> open_sealed(const std::vector<std::uint8_t>& sealed,
                                                     std::error_code& error) {
    auto in = blob_of(sealed);
    DATA_BLOB out{};
    if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
        error = last_win32_error();
        return std::nullopt;
    }
    error = {};
    return take_blob(out);
}

bool is_missing(std::error_code error) {
    if (error.category() == std::system_category()) {
        const auto code = static_cast<DWORD>(error.value());
        return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND || code == ERROR_INVALID_NAME;
    }
    return error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory;
}

bool is_disk_full(std::error_code error) {
    if (error.category() == std::system_category()) {
        const auto code = static_cast<DWORD>(error.value());
        return code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL;
    }
    return error == std::errc::no_space_on_device;
}

std::error_code last_io_error() {
    return crt_error();
}

std::error_code refuses_replacement(const fs::path& file) {
    const DWORD attributes = GetFileAttributesW(without_length_limit(file).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return {};
    if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) return {ERROR_ACCESS_DENIED, std::system_category()};
    return {};
}

void replace_path(const fs::path& from, const fs::path& to, std::error_code& error) {
    const bool moved = MoveFileExW(without_length_limit(from).c_str(), without_length_limit(to).c_str(),
                                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE;
    error = moved ? std::error_code{} : last_win32_error();
}

std::string volume_name(const fs::path& folder) {
    // Long enough for any path the \\?\ form allows.
    std::wstring volume(32768, L'\0');
    if (!GetVolumePathNameW(without_length_limit(folder).c_str(), volume.data(),
                            static_cast<DWORD>(volume.size())))
        return vortelin::utf8_from_path(folder);
    volume.resize(std::wcslen(volume.c_str()));
    if (volume.starts_with(L"\\\\?\\UNC\\")) {
        volume.replace(0, 8, L"\\\\");  // \\?\UNC\server\share: \\server\share
    } else if (volume.starts_with(L"\\\\?\\")) {
        volume.erase(0, 4);
    }
    return vortelin::utf8_from_path(fs::path(volume));
}

PathKind path_kind(const fs::path& path) {
    const DWORD attributes = GetFileAttributesW(without_length_limit(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return PathKind::Missing;
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return PathKind::Link;
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? PathKind::Folder : PathKind::File;
}

std::vector<fs::path> folder_names(const fs::path& folder, std::error_code& error) {
    std::vector<fs::path> names;
    // MinGW's directory_iterator opens folders through the C runtime's _wopendir, which makes the
    // path absolute in a buffer of 260 characters: past that it lists the current folder instead.
    // The system's own search takes the long form.
    std::wstring pattern = without_length_limit(folder).native();
    if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/') pattern += L'\\';
    pattern += L'*';
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch,
                                           nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (search == INVALID_HANDLE_VALUE) {
        error = last_win32_error();
        return names;
    }
    do {
        const std::wstring_view name(found.cFileName);
        if (name != L"." && name != L"..") names.emplace_back(std::wstring(name));
    } while (FindNextFileW(search, &found));
    const DWORD ended = GetLastError();
    FindClose(search);
    error = ended == ERROR_NO_MORE_FILES ? std::error_code{}
                                         : std::error_code(static_cast<int>(ended), std::system_category());
    return names;
}

std::error_code remove_path(const fs::path& path) {
    const auto native = without_length_limit(path);
    const DWORD attributes = GetFileAttributesW(native.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return last_win32_error();
    // A link to a folder is a folder entry itself: RemoveDirectoryW takes the link, not the target.
    const BOOL removed = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? RemoveDirectoryW(native.c_str())
                                                                      : DeleteFileW(native.c_str());
    return removed ? std::error_code{} : last_win32_error();
}

void move_path(const fs::path& from, const fs::path& to, std::error_code& error) {
    const bool moved = MoveFileExW(without_length_limit(from).c_str(), without_length_limit(to).c_str(),
                                   MOVEFILE_REPLACE_EXISTING) != FALSE;
    error = moved ? std::error_code{} : last_win32_error();
}

// Windows has no atomic swap of two files: the move step keeps originals aside with two renames.
void exchange_paths(const fs::path&, const fs::path&, std::error_code& error) {
    error = std::make_error_code(std::errc::function_not_supported);
}

namespace {

std::uint64_t index_of(const BY_HANDLE_FILE_INFORMATION& info) {
    return (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
}

}  // namespace

std::optional<FileIdentity> file_identity(const fs::path& path) {
    HANDLE handle = CreateFileW(
        without_length_limit(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = GetFileInformationByHandle(handle, &info) != FALSE;
    CloseHandle(handle);
    if (!known) return std::nullopt;
    return FileIdentity{index_of(info), (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0};
}

// Windows has no write-out without the flush: FlushFileBuffers does both.
std::error_code write_out_file_data(const fs::path&, const std::function<bool()>& go_on) {
    return go_on() ? std::error_code{} : std::make_error_code(std::errc::operation_canceled);
}

std::error_code flush_file_data(const fs::path& file) {
    // Flushing needs write access; others may keep reading and writing meanwhile.
    HANDLE handle = CreateFileW(without_length_limit(file).c_str(), GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return last_win32_error();
    std::error_code error;
    if (!FlushFileBuffers(handle)) error = last_win32_error();
    CloseHandle(handle);
    return error;
}

// Windows writes a closed file's data out of its cache soon by itself.
void start_write_back(const fs::path&, const std::function<bool()>&) {}

bool can_start_write_back() {
    return false;
}

bool file_names_ignore_case() {
    return true;
}

std::string os_error_message(std::error_code error) {
    if (error.category() != std::system_category()) return error.message();
    switch (error.value()) {
        // What a player meets when the game still has the file open (a loaded DLL is a mapped
        // file); the system's own texts for these do not say what to do.
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_USER_MAPPED_FILE:
            return "The file is in use by another program (close the game if it is running)";
        default:
            break;
    }
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        static_cast<DWORD>(error.value()), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    if (length == 0 || buffer == nullptr) return "Unknown error";
    std::wstring_view text(buffer, length);
    // The system text ends in CR LF; its final period is part of the sentence and stays.
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ')) {
        text.remove_suffix(1);
    }
    std::string message = utf8_from_wide(text);
    LocalFree(buffer);
    return message;
}

unsigned long process_id() {
    return GetCurrentProcessId();
}

bool process_running(unsigned long id) {
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(id));
    if (!process) return GetLastError() == ERROR_ACCESS_DENIED;  // it exists, owned by someone else
    const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return running;
}

std::vector<fs::path> running_programs_named(std::string_view file_name) {
    std::vector<fs::path> found;
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return found;
    const auto wanted = wide_from_utf8(file_name);
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
        // The list names each program's file only; its folder needs a look at the process itself.
        if (_wcsicmp(entry.szExeFile, wanted.c_str()) != 0) continue;
        const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID);
        if (!process) continue;
        std::wstring image(32768, L'\0');
        auto size = static_cast<DWORD>(image.size());
        if (QueryFullProcessImageNameW(process, 0, image.data(), &size)) {
            image.resize(size);
            found.emplace_back(image);
        }
        CloseHandle(process);
    }
    CloseHandle(snapshot);
    return found;
}

std::optional<std::string> environment_variable(const char* name) {
    const std::wstring wide_name = wide_from_utf8(name);
    // The process environment, not the C runtime's copy, so values set through either show.
    std::wstring value(256, L'\0');
    while (true) {
        SetLastError(ERROR_SUCCESS);
        const DWORD length =
            GetEnvironmentVariableW(wide_name.c_str(), value.data(), static_cast<DWORD>(value.size()));
        if (length == 0) {
            if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
            return std::string();
        }
        if (length < value.size()) {
            value.resize(length);
            return utf8_from_wide(value);
        }
        value.resize(length);  // the needed size, terminator included
    }
}

std::optional<fs::path> config_folder() {
    // An empty APPDATA would put the files in whatever the current directory happens to be.
    auto appdata = environment_variable("APPDATA");
    if (!appdata || appdata->empty()) return std::nullopt;
    return path_from_utf8(*appdata) / L"Vortelin Launcher";
}

std::optional<fs::path> download_cache_folder() {
    // Local, not roaming: partial downloads must not travel with a roaming profile.
    auto local = environment_variable("LOCALAPPDATA");
    if (!local || local->empty()) return std::nullopt;
    return path_from_utf8(*local) / L"Vortelin Launcher" / L"downloads";
}

std::string default_game_folder() {
    return "C:\\Program Files (x86)\\Steam\\steamapps\\common\\Among Us";
}

namespace {

// Starts a ready-made command line. With a full program path the system runs exactly that file;
// without one it searches, starting with the launcher's own folder. An empty working folder keeps
// the launcher's own.
bool start_command_line(const std::wstring& application, std::wstring command_line,
                        const std::wstring& working_folder = {}) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(application.empty() ? nullptr : application.c_str(), command_line.data(), nullptr,
                        nullptr, FALSE, 0, nullptr, working_folder.empty() ? nullptr : working_folder.c_str(),
                        &startup, &process)) {
        return false;
    }
    // Nobody waits for the program; closing the handles lets it run on its own.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

// A program of Windows itself by its full path, so that a file of the same name in the launcher's
// folder (where downloads land) is never run in its place.
std::wstring windows_program(const wchar_t* name, bool in_system_folder) {
    wchar_t folder[MAX_PATH];
    const UINT length =
        in_system_folder ? GetSystemDirectoryW(folder, MAX_PATH) : GetWindowsDirectoryW(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return name;
    return std::wstring(folder, length) + L"\\" + name;
}

}  // namespace

bool start_detached(const std::string& program, const std::vector<std::string>& arguments) {
    return start_command_line({}, wide_from_utf8(windows_command_line(program, arguments)));
}

std::optional<ProgramEnded> start_watched(const std::string& program,
                                          const std::vector<std::string>& arguments) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    auto command_line = wide_from_utf8(windows_command_line(program, arguments));
    if (!CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process)) {
        return std::nullopt;
    }
    CloseHandle(process.hThread);
    // The process handle is kept for the question only; the program runs on its own either way.
    const std::shared_ptr<void> handle(process.hProcess, CloseHandle);
    return ProgramEnded([handle] { return WaitForSingleObject(handle.get(), 0) == WAIT_OBJECT_0; });
}

void open_in_browser(const std::string& url) {
    const auto rundll32 = windows_program(L"rundll32.exe", true);
    start_command_line(rundll32, wide_from_utf8(windows_command_line(utf8_from_wide(rundll32),
                                                                     {"url.dll,FileProtocolHandler", url})));
}

namespace {

// Asks the shell to open a file or address (with parameters, for a program) and takes its answer:
// the shell says at once whether it found a handler and started it.
OpenAnswer shell_open(const std::wstring& file, const std::wstring& parameters = {}) {
    // The shell wants COM on the calling thread (a worker's, here) for some handlers.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    // No dialog of the shell's own: the launcher says what went wrong. NOASYNC: the answer is the
    // handler's start, not a promise of one.
    info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    info.lpVerb = L"open";
    info.lpFile = file.c_str();
    info.lpParameters = parameters.empty() ? nullptr : parameters.c_str();
    info.nShow = SW_SHOWNORMAL;
    OpenAnswer answer;
    if (!ShellExecuteExW(&info)) answer.error = {static_cast<int>(GetLastError()), std::system_category()};
    if (SUCCEEDED(com)) CoUninitialize();
    return answer;
}

}  // namespace

OpenAnswer open_address(const std::string& address) {
    return shell_open(wide_from_utf8(address));
}

std::error_code start_in_folder(const fs::path& program, const fs::path& folder) {
    auto native = program;
    native.make_preferred();
    // The full path as the application, so no other file of that name is run; the command line's
    // first word is the same path, quoted because game folders hold spaces.
    const auto line = quote_windows_argument(utf8_from_path(native), Quoting::Always);
    auto working = folder;
    working.make_preferred();
    if (!start_command_line(native.native(), wide_from_utf8(line), working.native())) {
        return {static_cast<int>(GetLastError()), std::system_category()};
    }
    return {};
}

namespace {

std::optional<std::string> registry_text(HKEY root, const wchar_t* key, const wchar_t* name) {
    DWORD size = 0;
    if (RegGetValueW(root, key, name, RRF_RT_REG_SZ, nullptr, nullptr, &size) != ERROR_SUCCESS)
        return std::nullopt;
    std::wstring value(size / sizeof(wchar_t) + 1, L'\0');
    size = static_cast<DWORD>(value.size() * sizeof(wchar_t));
    if (RegGetValueW(root, key, name, RRF_RT_REG_SZ, nullptr, value.data(), &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    // size counts the bytes written, terminator included.
    value.resize(size / sizeof(wchar_t));
    while (!value.empty() && value.back() == L'\0') value.pop_back();
    if (value.empty()) return std::nullopt;
    return utf8_from_wide(value);
}

}  // namespace

std::vector<std::string> steam_folders_from_registry() {
    struct Place {
        HKEY root;
        const wchar_t* key;
        const wchar_t* name;
    };
    // The user's entry is the one Steam keeps up to date; the machine-wide one is written by the
    // installer (under WOW6432Node on 64-bit Windows, as Steam is a 32-bit program).
    const Place places[] = {
        {HKEY_CURRENT_USER, L"Software\\Valve\\Steam", L"SteamPath"},
        {HKEY_LOCAL_MACHINE, L"SOFTWARE\\WOW6432Node\\Valve\\Steam", L"InstallPath"},
        {HKEY_LOCAL_MACHINE, L"SOFTWARE\\Valve\\Steam", L"InstallPath"},
    };
    std::vector<std::string> folders;
    for (const auto& place : places) {
        if (auto text = registry_text(place.root, place.key, place.name)) folders.push_back(std::move(*text));
    }
    return folders;
}

OpenAnswer show_in_file_manager(const fs::path& file) {
    // Explorer reads "/select," and the path as two words; it does not understand forward slashes,
    // and it splits an unquoted path at commas, so the path is always quoted.
    auto native = file;
    native.make_preferred();
    const auto parameters =
        L"/select, " + wide_from_utf8(quote_windows_argument(utf8_from_path(native), Quoting::Always));
    return shell_open(windows_program(L"explorer.exe", false), parameters);
}

std::vector<fs::path> cjk_font_files() {
    wchar_t windows[MAX_PATH];
    const UINT length = GetWindowsDirectoryW(windows, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return {};
    const fs::path fonts = fs::path(std::wstring(windows, length)) / L"Fonts";
    std::vector<fs::path> found;
    for (const wchar_t* name : {L"msyh.ttc", L"YuGothM.ttc", L"malgun.ttf", L"msgothic.ttc", L"simsun.ttc"}) {
        std::error_code error;
        if (fs::is_regular_file(fonts / name, error)) found.push_back(fonts / name);
    }
    return found;
}

std::optional<fs::path> executable_path() {
    std::wstring buffer(MAX_PATH, L'\0');
    // Long paths (\\?\ prefixes, long-path aware systems) can exceed MAX_PATH; the limit is 32767.
    while (buffer.size() <= 64 * 1024) {
        const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return std::nullopt;
        if (length < buffer.size()) {
            buffer.resize(length);
            return fs::path(buffer);
        }
        buffer.resize(buffer.size() * 2);
    }
    return std::nullopt;
}

}  // namespace vortelin::platform
