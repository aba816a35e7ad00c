// The Windows platform layer, run for real: built with MinGW, run under Wine (or on Windows).
// A tiny runner instead of GoogleTest, which has no MinGW build here.
//
//   platform_windows_test.exe                runs every check, exit code 0 when all pass
//   platform_windows_test.exe --with-picker  also drives the folder picker (needs a desktop;
//                                            under Wine an X display)
//   platform_windows_test.exe --echo FILE    (used by the start_detached check) writes its own
//                                            arguments, as Windows split them, into FILE
//   a copy named "Among Us.exe"              (used by the start_in_folder check) writes its
//                                            working folder into started-in.txt there

#include <windows.h>
// shellapi.h builds on windows.h.
#include <shellapi.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/os.hpp"
#include "platform/windows_command_line.hpp"
#include "platform/windows_text.hpp"
#include "support/files.hpp"
#include "window/folder_picker.hpp"

namespace {

using namespace vortelin;
using namespace vortelin::platform;
namespace fs = std::filesystem;

int failures = 0;

void check(bool ok, const std::string& what, const char* file, int line) {
    if (ok) return;
    ++failures;
    std::printf("%s:%d: FAILED: %s\n", file, line, what.c_str());
}
#define CHECK(condition) check((condition), #condition, __FILE__, __LINE__)
#define CHECK_EQ(actual, expected)                                                  \
    do {                                                                            \
        const auto& actual_value = (actual);                                        \
        const auto& expected_value = (expected);                                    \
        check(actual_value == expected_value,                                       \
              std::string(#actual) + "\n    actual:   " + printable(actual_value) + \
                  "\n    expected: " + printable(expected_value),                   \
              __FILE__, __LINE__);                                                  \
    } while (false)

std::string printable(const std::string& text) {
    return "\"" + text + "\"";
}
std::string printable(const char* text) {
    return printable(std::string(text));
}
std::string printable(const std::vector<std::string>& words) {
    std::string out = "[";
    for (const auto& word : words) out += printable(word) + " ";
    return out + "]";
}
std::string printable(std::size_t value) {
    return std::to_string(value);
}

template <class T>
std::string failure_of(const Outcome<T>& outcome) {
    return outcome ? std::string("<no failure>") : outcome.error();
}

// Splits a command line the way started programs do.
std::vector<std::string> split_command_line(const std::wstring& line) {
    int count = 0;
    wchar_t** words = CommandLineToArgvW(line.c_str(), &count);
    std::vector<std::string> result;
    for (int i = 0; i < count; ++i) result.push_back(utf8_from_wide(words[i]));
    LocalFree(words);
    return result;
}

// A fresh folder with a non-ASCII name under the temp folder, removed at the end.
class TempFolder {
  public:
    TempFolder() {
        wchar_t temp[MAX_PATH + 1];
        GetTempPathW(MAX_PATH + 1, temp);
        path_ =
            fs::path(temp) / path_from_utf8("vortelin Zoë 日本 🎮 " + std::to_string(GetCurrentProcessId()));
        fs::create_directories(path_);
    }
    ~TempFolder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

// The system's own text for a Win32 code, as a player sees it in other programs.
std::string system_message(DWORD code) {
    wchar_t buffer[512];
    DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                                  0, buffer, 512, nullptr);
    while (length > 0 &&
           (buffer[length - 1] == L'\r' || buffer[length - 1] == L'\n' || buffer[length - 1] == L' ')) {
        --length;
    }
    return utf8_from_wide(std::wstring_view(buffer, length));
}

void command_line_round_trips() {
    const std::vector<std::vector<std::string>> cases = {
        {"url.dll,FileProtocolHandler", "https://example.net/auth?state=a b&code=x\"y"},
        {"/select,",
         "C:\\Program Files (x86)\\Steam\\steamapps\\common\\Among Us\\Vortelin-Launcher-1.5.0.exe"},
        {""},
        {"", "", "x"},
        {"a b", "tab\there", "\"", "\"\"", "say \"hi\""},
        {"trailing\\", "trailing space\\", "C:\\Program Files\\", "two \\\\", "\\\\server\\share\\"},
        {"a\\\"b", "a\\\\\"b", "\\\"", "\\"},
        {"Zoë", "日本 語", "🎮 game", "C:\\Spiele\\Zoë Ünïcødé\\"},
    };
    for (const auto& arguments : cases) {
        auto expected = arguments;
        expected.insert(expected.begin(), "C:\\Program Files\\Vortelin\\launcher.exe");
        const auto line = windows_command_line(expected.front(), arguments);
        CHECK_EQ(split_command_line(wide_from_utf8(line)), expected);
    }
}

void text_conversion_keeps_non_ascii() {
    const std::string text = "Zoë 日本 🎮 \xc3\xa9";
    const std::wstring wide = L"Zo\u00eb \u65e5\u672c \U0001F3AE \u00e9";
    CHECK(wide_from_utf8(text) == wide);
    CHECK_EQ(utf8_from_wide(wide), text);
    CHECK_EQ(utf8_from_wide(wide_from_utf8("")), "");
    CHECK(path_from_utf8(text).native() == wide);
    CHECK_EQ(utf8_from_path(fs::path(wide)), text);
}

void files_live_under_non_ascii_folders() {
    TempFolder temp;
    const std::string folder_text = utf8_from_path(temp.path()) + "\\Among Us Zoë\\BepInEx\\config";
    const auto folder = path_from_utf8(folder_text);
    CHECK(create_folders(folder).has_value());
    // The system itself finds the folder under its UTF-16 name.
    const DWORD attributes = GetFileAttributesW(wide_from_utf8(folder_text).c_str());
    CHECK(attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0);
    CHECK(folder_exists(folder));

    const auto file = folder / path_from_utf8("réglages 日本.cfg");
    const std::string content = "[Zoë]\r\nname = 日本 🎮\r\n";
    CHECK(write_file(file, content).has_value());
    CHECK(file_exists(file));
    CHECK(!file_exists(folder));
    CHECK_EQ(read_text_file(file).value_or("<failed>"), content);

    CHECK(replace_file(file, std::string_view("replaced")).has_value());
    CHECK_EQ(read_text_file(file).value_or("<failed>"), "replaced");
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++entries;
    CHECK_EQ(entries, std::size_t{1});  // no temporary file left behind
}

void replace_path_overwrites() {
    TempFolder temp;
    const auto target = temp.path() / L"session.json";
    const auto fresh = temp.path() / L"session.json.part";
    CHECK(write_file(target, std::string_view("old")).has_value());
    CHECK(write_file(fresh, std::string_view("new")).has_value());
    std::error_code error;
    replace_path(fresh, target, error);
    CHECK(!error);
    CHECK_EQ(read_text_file(target).value_or("<failed>"), "new");
    CHECK(!fs::exists(fresh));

    replace_path(fresh, target, error);
    CHECK(error.value() == ERROR_FILE_NOT_FOUND);
    CHECK_EQ(read_text_file(target).value_or("<failed>"), "new");
}

void errors_read_as_the_system_says_them() {
    TempFolder temp;
    const auto missing = read_file(temp.path() / L"missing.json");
    CHECK(!missing.has_value());
    CHECK_EQ(failure_of(missing), system_message(ERROR_FILE_NOT_FOUND) + " (os error 2)");

    const auto no_folder = read_file(temp.path() / L"no such folder" / L"x.json");
    CHECK_EQ(failure_of(no_folder), system_message(ERROR_PATH_NOT_FOUND) + " (os error 3)");

    // A folder where a file should be written.
    const auto onto_folder = write_file(temp.path(), std::string_view("x"));
    CHECK_EQ(failure_of(onto_folder), system_message(ERROR_ACCESS_DENIED) + " (os error 5)");

    const auto message = os_error_message({ERROR_FILE_NOT_FOUND, std::system_category()});
    CHECK(!message.empty());
    CHECK(message.find_first_of("\r\n") == std::string::npos);
    CHECK(message.back() != ' ');
}

void only_disk_files_are_read() {
    TempFolder temp;
    // These names mean a device in every folder, whatever the extension.
    for (const auto* name : {L"NUL", L"con.json", L"COM1.cfg", L"lpt9"}) {
        CHECK_EQ(failure_of(read_file(temp.path() / name)), "not a regular file");
    }
    // A pipe opens at once but is no file on disk.
    const wchar_t* pipe_name = L"\\\\.\\pipe\\vortelin-platform-test";
    const HANDLE pipe = CreateNamedPipeW(pipe_name, PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 1, 0, 0, 0, nullptr);
    CHECK(pipe != INVALID_HANDLE_VALUE);
    CHECK_EQ(failure_of(read_file(pipe_name)), "not a regular file");
    CloseHandle(pipe);
    const auto file = temp.path() / L"console.json";  // only the whole name is a device name
    CHECK(write_file(file, std::string_view("{}")).has_value());
    CHECK_EQ(read_text_file(file, 2).value_or("<failed>"), "{}");
    CHECK_EQ(failure_of(read_text_file(file, 1)), "the file is too big to read");
}

void leftovers_of_ended_writers_go() {
    TempFolder temp;
    const auto mine =
        temp.path() / path_from_utf8("x.json.part-" + std::to_string(GetCurrentProcessId()) + "-9");
    const auto ended = temp.path() / L"x.json.part-4294967280-1";
    CHECK(write_file(mine, std::string_view("")).has_value());
    CHECK(write_file(ended, std::string_view("")).has_value());
    CHECK(replace_file(temp.path() / L"x.json", std::string_view("{}")).has_value());
    CHECK(fs::exists(mine));
    CHECK(!fs::exists(ended));
}

void environment_and_config_folder() {
    const std::wstring roaming = L"C:\\Users\\Zo\u00eb \u65e5\u672c\\AppData\\Roaming";
    SetEnvironmentVariableW(L"APPDATA", roaming.c_str());
    CHECK_EQ(environment_variable("APPDATA").value_or("<unset>"), utf8_from_wide(roaming));
    CHECK_EQ(utf8_from_path(config_folder().value_or("<none>")),
             utf8_from_wide(roaming) + "\\Vortelin Launcher");

    // Set through the C runtime, as a parent process's environment would arrive.
    _wputenv_s(L"APPDATA", L"D:\\Profiles\\\u00c5sa");
    CHECK_EQ(utf8_from_path(config_folder().value_or("<none>")), "D:\\Profiles\\\u00c5sa\\Vortelin Launcher");

    SetEnvironmentVariableW(L"APPDATA", nullptr);
    CHECK(!environment_variable("APPDATA").has_value());
    CHECK(!config_folder().has_value());
    SetEnvironmentVariableW(L"APPDATA", L"");
    CHECK(!config_folder().has_value());

    const std::wstring long_value(1000, L'\u00e9');
    SetEnvironmentVariableW(L"VORTELIN_TEST_LONG", long_value.c_str());
    CHECK_EQ(environment_variable("VORTELIN_TEST_LONG").value_or(""), utf8_from_wide(long_value));
}

void fixed_answers() {
    CHECK_EQ(default_game_folder(), "C:\\Program Files (x86)\\Steam\\steamapps\\common\\Among Us");
    CHECK_EQ(default_game_folder().size(), std::size_t{54});
    CHECK(process_id() == GetCurrentProcessId());

    const auto self = executable_path();
    CHECK(self.has_value());
    if (!self) return;
    wchar_t module[MAX_PATH];
    GetModuleFileNameW(nullptr, module, MAX_PATH);
    CHECK(self->native() == module);
    CHECK(self->is_absolute());
    CHECK(file_exists(*self));
    CHECK(lstrcmpiW(self->filename().c_str(), L"platform_windows_test.exe") == 0);
}

void start_detached_passes_every_argument() {
    TempFolder temp;
    const auto echo_file = temp.path() / L"arguments Zoë.txt";
    const std::vector<std::string> arguments = {"/select,", "C:\\Program Files\\", "say \"hi\"", "",
                                                "日本 🎮"};
    std::vector<std::string> command = {"--echo", utf8_from_path(echo_file)};
    command.insert(command.end(), arguments.begin(), arguments.end());
    CHECK(start_detached(utf8_from_path(executable_path().value_or("")), command));

    // Detached: nothing waits for the child, so wait for its file.
    std::string written;
    for (int i = 0; i < 300 && written.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        written = read_text_file(echo_file).value_or("");
    }
    std::string expected;
    for (const auto& argument : command) expected += argument + "\n";
    CHECK_EQ(written, expected);

    CHECK(!start_detached("vortelin-no-such-program", {"x"}));

    // Watched: the same start, and the question whether it has ended turns true once it has
    // written its file and gone.
    const auto watched_file = temp.path() / L"watched.txt";
    auto ended = start_watched(utf8_from_path(executable_path().value_or("")),
                               {"--echo", utf8_from_path(watched_file)});
    CHECK(ended.has_value());
    bool gone = false;
    for (int i = 0; ended && i < 300 && !gone; ++i) {
        gone = (*ended)();
        if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    CHECK(gone);
    CHECK(file_exists(watched_file));
    CHECK(!start_watched("vortelin-no-such-program", {"x"}));
}

void steam_folders_come_from_the_registry() {
    const wchar_t* user_key = L"Software\\Valve\\Steam";
    const wchar_t* machine_key = L"SOFTWARE\\WOW6432Node\\Valve\\Steam";
    RegDeleteKeyValueW(HKEY_CURRENT_USER, user_key, L"SteamPath");
    RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, machine_key, L"InstallPath");
    RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Valve\\Steam", L"InstallPath");
    CHECK_EQ(steam_folders_from_registry(), std::vector<std::string>{});

    // Steam writes its user entry in lower case with forward slashes.
    const std::wstring user_path = L"c:/program files (x86)/steam zo\u00eb";
    const std::wstring machine_path = L"C:\\Program Files (x86)\\Steam Zo\u00eb";
    const auto set = [](HKEY root, const wchar_t* key, const wchar_t* name, const std::wstring& value) {
        return RegSetKeyValueW(root, key, name, REG_SZ, value.c_str(),
                               static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
    };
    CHECK(set(HKEY_LOCAL_MACHINE, machine_key, L"InstallPath", machine_path));
    CHECK_EQ(steam_folders_from_registry(), std::vector<std::string>{utf8_from_wide(machine_path)});
    CHECK(set(HKEY_CURRENT_USER, user_key, L"SteamPath", user_path));
    CHECK_EQ(steam_folders_from_registry(),
             (std::vector<std::string>{utf8_from_wide(user_path), utf8_from_wide(machine_path)}));

    // A value of another type or an empty one names no folder.
    const DWORD number = 1;
    RegSetKeyValueW(HKEY_CURRENT_USER, user_key, L"SteamPath", REG_DWORD, &number, sizeof number);
    CHECK(set(HKEY_LOCAL_MACHINE, machine_key, L"InstallPath", L""));
    CHECK_EQ(steam_folders_from_registry(), std::vector<std::string>{});

    RegDeleteKeyValueW(HKEY_CURRENT_USER, user_key, L"SteamPath");
    RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, machine_key, L"InstallPath");
}

void start_in_folder_sets_the_working_folder() {
    TempFolder temp;
    // A copy of this program in the game's place; it reports where it was started.
    const auto game = temp.path() / path_from_utf8("Among Us Zoë 日本");
    fs::create_directories(game);
    const auto exe = game / L"Among Us.exe";
    fs::copy_file(executable_path().value_or(""), exe);
    CHECK(!start_in_folder(exe, game));

    std::string written;
    for (int i = 0; i < 300 && written.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        written = read_text_file(game / L"started-in.txt").value_or("");
    }
    CHECK_EQ(written, utf8_from_path(game));

    // The system's reason: the file is not there.
    CHECK_EQ(start_in_folder(game / L"missing.exe", game).value(), static_cast<int>(ERROR_FILE_NOT_FOUND));
}

// The child side of start_in_folder_sets_the_working_folder.
int report_working_folder() {
    wchar_t folder[MAX_PATH * 2];
    const DWORD length = GetCurrentDirectoryW(MAX_PATH * 2, folder);
    auto text = utf8_from_wide(std::wstring_view(folder, length));
    while (!text.empty() && text.back() == '\\') text.pop_back();
    return replace_file(fs::path(folder) / L"started-in.txt", text).has_value() ? 0 : 1;
}

// The child side of start_detached_passes_every_argument.
int echo_arguments() {
    const auto words = split_command_line(GetCommandLineW());
    std::string text;
    for (std::size_t i = 1; i < words.size(); ++i) text += words[i] + "\n";
    // Written elsewhere first and then moved, so the parent never reads half a file.
    const auto target = path_from_utf8(words.at(2));
    return replace_file(target, text).has_value() ? 0 : 1;
}

// Answers the picker from a second thread the way a player would: waits for the dialog, notes
// whether it is modal to the active window, then types a folder name and confirms, or cancels.
// It only posts to the dialog: the UI thread is inside the dialog and answers nothing else.
class PickerPlayer {
  public:
    struct Findings {
        bool saw_dialog = false;
        bool modal_to_owner = false;
    };

    PickerPlayer(HWND owner, std::wstring typed) : ui_thread_(GetCurrentThreadId()), owner_(owner) {
        player_ = std::thread([this, typed = std::move(typed)] { play(typed); });
    }
    ~PickerPlayer() {
        if (player_.joinable()) player_.join();
    }
    PickerPlayer(const PickerPlayer&) = delete;
    PickerPlayer& operator=(const PickerPlayer&) = delete;

    Findings finish() {
        player_.join();
        return findings_;
    }

  private:
    static BOOL CALLBACK find_dialog(HWND window, LPARAM found) {
        wchar_t name[32] = {};
        GetClassNameW(window, name, 32);
        if (IsWindowVisible(window) && lstrcmpW(name, L"#32770") == 0)
            *reinterpret_cast<HWND*>(found) = window;
        return TRUE;
    }

    void play(const std::wstring& typed) {
        for (int i = 0; i < 200; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            HWND dialog = nullptr;
            EnumThreadWindows(ui_thread_, find_dialog, reinterpret_cast<LPARAM>(&dialog));
            if (!dialog) continue;
            findings_.saw_dialog = true;
            findings_.modal_to_owner = GetWindow(dialog, GW_OWNER) == owner_ && !IsWindowEnabled(owner_);
            if (typed.empty()) {
                PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
            } else {
                // 1152 is the dialog's file name field (edt1).
                SetWindowTextW(GetDlgItem(dialog, 1152), typed.c_str());
                PostMessageW(dialog, WM_COMMAND, IDOK, 0);
            }
            return;
        }
    }

    DWORD ui_thread_;
    HWND owner_;
    Findings findings_;
    std::thread player_;
};

void folder_picker_starts_in_the_folder_and_answers_utf8() {
    TempFolder temp;
    const auto start = temp.path() / path_from_utf8("Steam Zoë");
    fs::create_directories(start / path_from_utf8("Among Us 日本"));
    HWND owner = CreateWindowExW(0, L"STATIC", L"Vortelin Launcher", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                                 760, 520, nullptr, nullptr, nullptr, nullptr);
    SetActiveWindow(owner);

    struct Case {
        std::wstring typed;  // empty: cancel
        std::string chosen;
    };
    const Case cases[] = {
        // A bare name only resolves against the folder the dialog started in.
        {L"Among Us \u65e5\u672c", utf8_from_path(start) + "\\Among Us 日本"},
        {L"", "<cancelled>"},
    };
    for (const auto& [typed, chosen] : cases) {
        PickerPlayer player(owner, typed);
        const auto answer = pick_folder(start);
        const auto findings = player.finish();
        CHECK(findings.saw_dialog);
        CHECK(findings.modal_to_owner);
        CHECK_EQ(answer.value_or("<cancelled>"), chosen);
    }
    DestroyWindow(owner);
}

}  // namespace

int main() {
    const auto words = split_command_line(GetCommandLineW());
    if (words.size() >= 3 && words[1] == "--echo") return echo_arguments();
    if (lstrcmpiW(executable_path().value_or("").filename().c_str(), L"Among Us.exe") == 0) {
        return report_working_folder();
    }
    const bool with_picker = words.size() >= 2 && words[1] == "--with-picker";

    std::vector<std::pair<const char*, std::function<void()>>> checks = {
        {"command line round trips", command_line_round_trips},
        {"text conversion keeps non-ASCII", text_conversion_keeps_non_ascii},
        {"files live under non-ASCII folders", files_live_under_non_ascii_folders},
        {"replace_path overwrites", replace_path_overwrites},
        {"errors read as the system says them", errors_read_as_the_system_says_them},
        {"environment and config folder", environment_and_config_folder},
        {"only disk files are read", only_disk_files_are_read},
        {"leftovers of ended writers go", leftovers_of_ended_writers_go},
        {"fixed answers", fixed_answers},
        {"start_detached passes every argument", start_detached_passes_every_argument},
        {"Steam's folders come from the registry", steam_folders_come_from_the_registry},
        {"start_in_folder sets the working folder", start_in_folder_sets_the_working_folder},
    };
    if (with_picker) {
        checks.emplace_back("folder picker starts in the folder and answers UTF-8",
                            folder_picker_starts_in_the_folder_and_answers_utf8);
    }
    for (const auto& [name, run] : checks) {
        const int before = failures;
        run();
        std::printf("%s %s\n", failures == before ? "ok  " : "FAIL", name);
    }
    std::printf("%d failure(s)\n", failures);
    return failures == 0 ? 0 : 1;
}
