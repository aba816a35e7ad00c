#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <system_error>
#include <thread>
#include <type_traits>

#include "platform/missing.hpp"
#include "platform/os.hpp"
#include "platform/utf8_path.hpp"

extern char** environ;

namespace vortelin::platform {
namespace fs = std::filesystem;

namespace {

int wait_for(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::optional<int> spawn(const std::string& program, const std::vector<std::string>& arguments,
                         const posix_spawn_file_actions_t* actions = nullptr,
                         std::error_code* error = nullptr) {
    std::vector<std::string> words{program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (const int failed = posix_spawnp(&pid, program.c_str(), actions, nullptr, argv.data(), environ);
        failed != 0) {
        if (error) *error = {failed, std::system_category()};
        return std::nullopt;
    }
    return pid;
}

void reap_in_background(pid_t child) {
    // Nobody waits for the result, but the child must not stay behind as a zombie.
    std::thread([child] { wait_for(child); }).detach();
}

// How long an opener may take to answer. One that has not ended by then is running what it was
// asked to open (a handler that stays, such as Steam starting up): it has taken the request.
constexpr auto kOpenerPatience = std::chrono::seconds(3);

// The first line the opener wrote on its standard error, trimmed, at most a line's worth.
std::string first_line(std::FILE* file) {
    if (!file) return {};
    std::rewind(file);
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, file)) {
        std::string line(buffer);
        while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
        const auto start = line.find_first_not_of(" \t");
        if (start != std::string::npos) return line.substr(start);
    }
    return {};
}

// Runs an opener with its standard error kept in a file of its own (a pipe would break a handler
// that outlives the wait), and takes its answer.
OpenAnswer run_opener(const std::string& program, const std::vector<std::string>& arguments) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> said(std::tmpfile(), &std::fclose);
    posix_spawn_file_actions_t actions;
    if (const int failed = posix_spawn_file_actions_init(&actions); failed != 0) {
        return {{failed, std::system_category()}, {}, program};
    }
    if (said) posix_spawn_file_actions_adddup2(&actions, fileno(said.get()), STDERR_FILENO);
    std::error_code error;
    const auto pid = spawn(program, arguments, &actions, &error);
    posix_spawn_file_actions_destroy(&actions);
    if (!pid) return {error, {}, program};

    const auto deadline = std::chrono::steady_clock::now() + kOpenerPatience;
    int status = 0;
    while (true) {
        const pid_t ended = waitpid(*pid, &status, WNOHANG);
        if (ended == *pid) break;
        if (ended < 0 && errno != EINTR) return {};  // it cannot be waited for: it was started
        if (std::chrono::steady_clock::now() >= deadline) {
            reap_in_background(*pid);
            return {};
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
    if (auto line = first_line(said.get()); !line.empty()) return {{}, std::move(line), program};
    if (WIFEXITED(status)) {
        return {{}, program + " ended with code " + std::to_string(WEXITSTATUS(status)), program};
    }
    return {{}, program + " ended by signal " + std::to_string(WTERMSIG(status)), program};
}

std::string file_uri(const fs::path& path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    for (unsigned char c : path.string()) {
        const bool plain = std::isalnum(c) || std::strchr("/-._~", c) != nullptr;
        if (plain) {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            uri += kHex[c >> 4];
            uri += kHex[c & 15];
        }
    }
    return uri;
}

}  // namespace

std::FILE* open_file(const fs::path& path, const char* mode, std::error_code& error) {
    std::FILE* file = std::fopen(path.c_str(), mode);
    error = file ? std::error_code{} : std::error_code(errno, std::system_category());
    return file;
}

int seek_file(std::FILE* file, std::uint64_t offset) {
    return fseeko(file, static_cast<off_t>(offset), SEEK_SET);
}

std::optional<std::uint64_t> seek_to_tail(std::FILE* file, std::uint64_t max_bytes, std::error_code& error) {
    if (fseeko(file, 0, SEEK_END) != 0) {
        error = last_io_error();
        return std::nullopt;
    }
    const auto size = ftello(file);
    if (size < 0) {
        error = last_io_error();
        return std::nullopt;
    }
    const auto length = std::min(static_cast<std::uint64_t>(size), max_bytes);
    if (fseeko(file, size - static_cast<std::remove_const_t<decltype(size)>>(length), SEEK_SET) != 0) {
        error = last_io_error();
        return std::nullopt;
    }
    return length;
}

OpenedForReading open_for_reading(const fs::path& path) {
    OpenedForReading opened;
    // Without O_NONBLOCK, opening a FIFO waits for a writer, possibly for ever.
    const int handle = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (handle < 0) {
        opened.error = {errno, std::system_category()};
        return opened;
    }
    struct stat info {};
    if (fstat(handle, &info) != 0) {
        opened.error = {errno, std::system_category()};
    } else if (!S_ISREG(info.st_mode)) {
        opened.not_regular = true;
    } else if (const int flags = fcntl(handle, F_GETFL);
               flags < 0 || fcntl(handle, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        opened.error = {errno, std::system_category()};
    } else if (opened.file = fdopen(handle, "rb"); !opened.file) {
        opened.error = {errno, std::system_category()};
    }
    if (!opened.file) close(handle);
    return opened;
}

ExclusiveFile open_exclusive(const fs::path& path, bool create) {
    ExclusiveFile opened;
    // A holder may delete the name and let go; the lock taken then is on a file nobody can find.
    // Taking it again on what the name now holds settles that, and a file is never deleted twice.
    for (int tries = 0; tries < 8; ++tries) {
        const int handle = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | (create ? O_CREAT : 0), 0600);
        if (handle < 0) {
            opened.error = {errno, std::system_category()};
            return opened;
        }
        if (flock(handle, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            close(handle);
            if (error == EWOULDBLOCK) {
                opened.busy = true;
            } else {
                opened.error = {error, std::system_category()};
            }
            return opened;
        }
        struct stat held {};
        struct stat named {};
        if (fstat(handle, &held) != 0 || stat(path.c_str(), &named) != 0 || held.st_ino != named.st_ino ||
            held.st_dev != named.st_dev) {
            close(handle);
            if (!create) {
                opened.error = std::make_error_code(std::errc::no_such_file_or_directory);
                return opened;
            }
            continue;
        }
        opened.file = fdopen(handle, "r+b");
        if (!opened.file) {
            opened.error = {errno, std::system_category()};
            close(handle);
        }
        return opened;
    }
    opened.busy = true;
    return opened;
}

std::error_code truncate_file(std::FILE* file) {
    if (std::fflush(file) != 0) return {errno, std::system_category()};
    // An empty file stays as it is: on ext4 a truncation to nothing marks the file as rewritten,
    // and closing it then pushes all its data out at once (a download's close would wait for it).
    struct stat info {};
    const bool empty = fstat(fileno(file), &info) == 0 && info.st_size == 0;
    if ((!empty && ftruncate(fileno(file), 0) != 0) || std::fseek(file, 0, SEEK_SET) != 0)
        return {errno, std::system_category()};
    return {};
}

std::error_code flush_to_disk(std::FILE* file) {
    if (std::fflush(file) != 0 || fsync(fileno(file)) != 0) return {errno, std::system_category()};
    return {};
}

void flush_folder(const fs::path& folder) {
    const int handle = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (handle < 0) return;
    // Some file systems refuse fsync on a folder; the rename itself has happened either way.
    (void)fsync(handle);
    close(handle);
}

std::FILE* open_private_file(const fs::path& path, std::error_code& error) {
    const int handle =
        open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, S_IRUSR | S_IWUSR);
    if (handle < 0) {
        error = {errno, std::system_category()};
        return nullptr;
    }
    // A file that was there already keeps its mode through O_TRUNC.
    if (fchmod(handle, S_IRUSR | S_IWUSR) != 0) {
        error = {errno, std::system_category()};
        close(handle);
        return nullptr;
    }
    std::FILE* file = fdopen(handle, "wb");
    if (!file) {
        error = {errno, std::system_category()};
        close(handle);
        return nullptr;
    }
    error = {};
    return file;
}

std::error_code create_private_folder(const fs::path& folder) {
    std::error_code error;
    if (folder.has_parent_path() && folder.parent_path() != folder) {
        fs::create_directories(folder.parent_path(), error);
        if (error) return error;
    }
    if (mkdir(folder.c_str(), S_IRWXU) == 0) return {};
    if (errno != EEXIST) return {errno, std::system_category()};
    // There already (an older launcher made it with the default mode): narrowed, when it is a
    // folder of ours and not a link to someone else's.
    struct stat info {};
    if (lstat(folder.c_str(), &info) != 0) return {errno, std::system_category()};
    if (!S_ISDIR(info.st_mode)) return std::make_error_code(std::errc::not_a_directory);
    if (info.st_uid != geteuid() || (info.st_mode & 077) == 0) return {};
    if (chmod(folder.c_str(), S_IRWXU) != 0) return {errno, std::system_category()};
    return {};
}

std::optional<std::vector<std::uint8_t>> seal_for_user(const std::vector<std::uint8_t>&,
                                                       std::error_code& error) {
    error = std::make_error_code(std::errc::function_not_supported);
    return std::nullopt;
}

std::optional<std::vector<std::uint8_t>> open_sealed(const std::vector<std::uint8_t>&,
                                                     std::error_code& error) {
    error = std::make_error_code(std::errc::function_not_supported);
    return std::nullopt;
}

bool is_missing(std::error_code error) {
    return error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory;
}

bool is_disk_full(std::error_code error) {
    return error == std::errc::no_space_on_device;
}

std::error_code last_io_error() {
    return {errno ? errno : EIO, std::system_category()};
}

fs::path without_length_limit(const fs::path& path) {
    return path;
}

std::error_code refuses_replacement(const fs::path&) {
    return {};
}

void replace_path(const fs::path& from, const fs::path& to, std::error_code& error) {
    error = std::rename(from.c_str(), to.c_str()) == 0 ? std::error_code{}
                                                       : std::error_code(errno, std::system_category());
}

std::string volume_name(const fs::path& folder) {
    std::error_code error;
    auto path = fs::canonical(folder, error);
    if (error) return vortelin::utf8_from_path(folder);
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return vortelin::utf8_from_path(path);
    // The mount point is the highest folder above it on the same device.
    while (path.has_relative_path()) {
        const auto parent = path.parent_path();
        struct stat above {};
        if (stat(parent.c_str(), &above) != 0 || above.st_dev != info.st_dev) break;
        path = parent;
    }
    return vortelin::utf8_from_path(path);
}

PathKind path_kind(const fs::path& path) {
    std::error_code error;
    const auto status = fs::symlink_status(path, error);
    if (error || !fs::exists(status)) return PathKind::Missing;
    if (fs::is_symlink(status)) return PathKind::Link;
    return fs::is_directory(status) ? PathKind::Folder : PathKind::File;
}

std::vector<fs::path> folder_names(const fs::path& folder, std::error_code& error) {
    std::vector<fs::path> names;
    error.clear();
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
        names.push_back(entry->path().filename());
    }
    return names;
}

std::error_code remove_path(const fs::path& path) {
    std::error_code error;
    fs::remove(path, error);
    return error;
}

void move_path(const fs::path& from, const fs::path& to, std::error_code& error) {
    replace_path(from, to, error);
}

void exchange_paths(const fs::path& a, const fs::path& b, std::error_code& error) {
#ifdef RENAME_EXCHANGE
    if (renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) {
        error.clear();
        return;
    }
    // A file system without the call says so in one of these ways.
    error = errno == EINVAL || errno == ENOSYS || errno == ENOTSUP
                ? std::make_error_code(std::errc::function_not_supported)
                : std::error_code(errno, std::system_category());
#else
    (void)a;
    (void)b;
    error = std::make_error_code(std::errc::function_not_supported);
#endif
}

std::optional<FileIdentity> file_identity(const fs::path& path) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) return std::nullopt;
    return FileIdentity{static_cast<std::uint64_t>(info.st_ino), S_ISDIR(info.st_mode)};
}

#ifdef __linux__
namespace {

// One piece of a file's write-out: on a busy disk a piece is written in tens of milliseconds.
constexpr off_t kWritePiece = 8 * 1024 * 1024;

}  // namespace
#endif

std::error_code write_out_file_data(const fs::path& file, const std::function<bool()>& go_on) {
#ifdef __linux__
    const int handle = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (handle < 0) return {errno, std::system_category()};
    std::error_code error;
    struct stat info {};
    if (fstat(handle, &info) != 0) error = {errno, std::system_category()};
    for (off_t at = 0; !error && at < info.st_size; at += kWritePiece) {
        if (!go_on()) {
            error = std::make_error_code(std::errc::operation_canceled);
            break;
        }
        constexpr unsigned kWriteAndWait =
            SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER;
        if (sync_file_range(handle, at, kWritePiece, kWriteAndWait) != 0) {
            // Not every file system has it: the flush after it does the whole work then.
            if (errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP)
                error = {errno, std::system_category()};
            break;
        }
    }
    close(handle);
    return error;
#else
    (void)file;
    return go_on() ? std::error_code{} : std::make_error_code(std::errc::operation_canceled);
#endif
}

std::error_code flush_file_data(const fs::path& file) {
    const int handle = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (handle < 0) return {errno, std::system_category()};
    std::error_code error;
    if (fdatasync(handle) != 0) error = {errno, std::system_category()};
    close(handle);
    return error;
}

void start_write_back(const fs::path& file, const std::function<bool()>& go_on) {
#ifdef __linux__
    const int handle = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (handle < 0) return;
    struct stat info {};
    // Errors show up where they count: at the flush before the move step.
    if (fstat(handle, &info) == 0) {
        for (off_t at = 0; at < info.st_size && go_on(); at += kWritePiece) {
            if (sync_file_range(handle, at, kWritePiece, SYNC_FILE_RANGE_WRITE) != 0) break;
        }
    }
    close(handle);
#else
    (void)file;
    (void)go_on;
#endif
}

bool can_start_write_back() {
#ifdef __linux__
    return true;
#else
    return false;
#endif
}

bool file_names_ignore_case() {
    return false;
}

std::string os_error_message(std::error_code error) {
    return error.message();
}

unsigned long process_id() {
    return static_cast<unsigned long>(getpid());
}

bool process_running(unsigned long id) {
    if (id == 0 || id > static_cast<unsigned long>(std::numeric_limits<pid_t>::max())) return false;
    // Signal 0 only asks whether the process exists; EPERM means it does, under another user.
    return kill(static_cast<pid_t>(id), 0) == 0 || errno == EPERM;
}

namespace {

// Program names compared as Windows does, in ASCII letters only.
bool same_name_ignoring_case(std::string_view a, std::string_view b) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

// Up to limit bytes of a file under /proc, which tells no size beforehand.
std::string read_proc_file(const fs::path& path, std::size_t limit) {
    std::string text;
    const int handle = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (handle < 0) return text;
    char buffer[4096];
    while (text.size() < limit) {
        const auto count = read(handle, buffer, std::min(sizeof buffer, limit - text.size()));
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) break;
        text.append(buffer, static_cast<std::size_t>(count));
    }
    close(handle);
    return text;
}

// The last component of a unix or a Windows path.
std::string_view file_name_of(std::string_view path) {
    const auto slash = path.find_last_of("/\\");
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The Wine prefix a process runs in: its WINEPREFIX, else the default ~/.wine of its HOME.
std::optional<fs::path> wine_prefix_of(const fs::path& process) {
    constexpr std::size_t kEnvironmentLimit = 1024 * 1024;
    const auto environment = read_proc_file(process / "environ", kEnvironmentLimit);
    std::optional<fs::path> home;
    for (std::size_t start = 0; start < environment.size();) {
        auto end = environment.find('\0', start);
        if (end == std::string::npos) end = environment.size();
        const std::string_view variable(environment.data() + start, end - start);
        if (variable.starts_with("WINEPREFIX=") && variable.size() > 11) return fs::path(variable.substr(11));
        if (!home && variable.starts_with("HOME=") && variable.size() > 5) {
            home = fs::path(variable.substr(5)) / ".wine";
        }
        start = end + 1;
    }
    return home;
}

// A Windows path as Wine maps it for that process: the drive through the prefix's dosdevices link
// ("z:" -> "/" in every default prefix), the rest with "/" for "\".
std::optional<fs::path> unix_path_of(std::string_view windows_path, const fs::path& process) {
    for (std::string_view prefix : {"\\\\?\\", "\\??\\"}) {
        if (windows_path.starts_with(prefix)) windows_path.remove_prefix(prefix.size());
    }
    if (windows_path.size() < 3 || !std::isalpha(static_cast<unsigned char>(windows_path[0])) ||
        windows_path[1] != ':' || (windows_path[2] != '\\' && windows_path[2] != '/')) {
        return std::nullopt;
    }
    std::string rest(windows_path.substr(3));
    std::replace(rest.begin(), rest.end(), '\\', '/');
    const char drive = static_cast<char>(std::tolower(static_cast<unsigned char>(windows_path[0])));
    if (const auto prefix = wine_prefix_of(process)) {
        const auto devices = *prefix / "dosdevices";
        std::error_code error;
        const auto target = fs::read_symlink(devices / (std::string(1, drive) + ":"), error);
        if (!error) return ((target.is_absolute() ? target : devices / target) / rest).lexically_normal();
    }
    if (drive == 'z') return fs::path("/") / rest;
    return std::nullopt;
}

}  // namespace

std::vector<fs::path> running_programs_named(std::string_view file_name) {
    // A command line's first word is a path, at most PATH_MAX long.
    constexpr std::size_t kCommandLineLimit = 8192;
    std::vector<fs::path> found;
    std::error_code error;
    for (fs::directory_iterator entry("/proc", error), end; !error && entry != end; entry.increment(error)) {
        const auto& process = entry->path();
        const auto id = process.filename().native();
        if (id.empty() || !std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        std::error_code unreadable;
        const auto program = fs::read_symlink(process / "exe", unreadable);
        if (!unreadable && same_name_ignoring_case(program.filename().native(), file_name)) {
            found.push_back(program);
            continue;
        }
        const auto command_line = read_proc_file(process / "cmdline", kCommandLineLimit);
        const std::string_view first(command_line.c_str());
        if (first.empty() || !same_name_ignoring_case(file_name_of(first), file_name)) continue;
        if (first.front() == '/') {
            found.emplace_back(first);
        } else if (auto path = unix_path_of(first, process)) {
            found.push_back(std::move(*path));
        }
    }
    return found;
}

std::optional<std::string> environment_variable(const char* name) {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
}

std::optional<fs::path> config_folder() {
    static constexpr std::string_view kFolderName = "Vortelin Launcher";
    // An empty APPDATA would put the files in whatever the current directory happens to be.
    if (auto appdata = environment_variable("APPDATA"); appdata && !appdata->empty()) {
        return path_from_utf8(*appdata) / kFolderName;
    }
    if (auto xdg = environment_variable("XDG_CONFIG_HOME"); xdg && !xdg->empty()) {
        return path_from_utf8(*xdg) / kFolderName;
    }
    if (auto home = environment_variable("HOME"); home && !home->empty()) {
        return path_from_utf8(*home) / ".config" / kFolderName;
    }
    return std::nullopt;
}

std::optional<fs::path> download_cache_folder() {
    static constexpr std::string_view kFolderName = "vortelin-launcher";
    if (auto xdg = environment_variable("XDG_CACHE_HOME"); xdg && !xdg->empty()) {
        return path_from_utf8(*xdg) / kFolderName / "downloads";
    }
    if (auto home = environment_variable("HOME"); home && !home->empty()) {
        return path_from_utf8(*home) / ".cache" / kFolderName / "downloads";
    }
    return std::nullopt;
}

std::string default_game_folder() {
    const auto home = environment_variable("HOME").value_or("");
    return home + (home.empty() ? "" : "/") + ".local/share/Steam/steamapps/common/Among Us";
}

bool start_detached(const std::string& program, const std::vector<std::string>& arguments) {
    auto pid = spawn(program, arguments);
    if (!pid) return false;
    reap_in_background(*pid);
    return true;
}

std::optional<ProgramEnded> start_watched(const std::string& program,
                                          const std::vector<std::string>& arguments) {
    auto pid = spawn(program, arguments);
    if (!pid) return std::nullopt;
    auto ended = std::make_shared<std::atomic<bool>>(false);
    // Reaped as by start_detached; the reaper also notes the end.
    try {
        std::thread([child = *pid, ended] {
            wait_for(child);
            ended->store(true);
        }).detach();
    } catch (const std::system_error&) {
        return ProgramEnded{};  // started, but its end cannot be told
    }
    return ProgramEnded([ended] { return ended->load(); });
}

void open_in_browser(const std::string& url) {
    start_detached("xdg-open", {url});
}

OpenAnswer open_address(const std::string& address) {
    return run_opener("xdg-open", {address});
}

std::error_code start_in_folder(const fs::path& program, const fs::path& folder) {
    posix_spawn_file_actions_t actions;
    if (const int failed = posix_spawn_file_actions_init(&actions); failed != 0) {
        return {failed, std::system_category()};
    }
    std::error_code error;
    std::optional<int> pid;
    if (const int failed = posix_spawn_file_actions_addchdir_np(&actions, folder.c_str()); failed != 0) {
        error = {failed, std::system_category()};
    } else {
        // Made absolute here: a relative name would be searched on PATH or read from the new folder.
        const auto absolute = fs::absolute(program, error);
        if (!error) pid = spawn(absolute.string(), {}, &actions, &error);
    }
    posix_spawn_file_actions_destroy(&actions);
    if (!pid) return error;
    reap_in_background(*pid);
    return {};
}

std::vector<std::string> steam_folders_from_registry() {
    return {};
}

OpenAnswer show_in_file_manager(const fs::path& file) {
    // Ask the desktop's file manager to select the file; fall back to opening its folder, whose
    // opener then answers.
    if (run_opener("dbus-send",
                   {"--session", "--print-reply", "--dest=org.freedesktop.FileManager1", "--type=method_call",
                    "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1.ShowItems",
                    "array:string:" + file_uri(file), "string:"})
            .accepted()) {
        return {};
    }
    return run_opener("xdg-open", {file.parent_path().string()});
}

std::vector<fs::path> cjk_font_files() {
    // Debian's fonts-noto-cjk and fonts-noto-cjk-extra, then where other distributions put Noto CJK.
    static const char* const kCandidates[] = {
        "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
        "/usr/share/fonts/opentype/noto/NotoSerifCJK-Regular.ttc",
        "/usr/share/fonts/noto-cjk/NotoSansCJK-Regular.ttc",
        "/usr/share/fonts/google-noto-cjk/NotoSansCJK-Regular.ttc",
    };
    std::vector<fs::path> found;
    for (const char* candidate : kCandidates) {
        std::error_code error;
        if (fs::is_regular_file(candidate, error)) found.emplace_back(candidate);
    }
    return found;
}

std::optional<fs::path> executable_path() {
    std::error_code error;
    auto path = fs::read_symlink("/proc/self/exe", error);
    if (error) return std::nullopt;
    return path;
}

}  // namespace vortelin::platform
