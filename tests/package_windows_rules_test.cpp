// A mod package meets Windows' own file rules: device names, names Windows renames, folders deep
// in a game library, non-ASCII folders, read-only files and files the running game holds open.
// Built for Windows (windows-mingw preset) these run as Windows code under Wine; the rules about
// names hold on every platform.

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <set>

#include "mods/package.hpp"
#include "platform/os.hpp"
#include "support/files.hpp"
#include "support/temp_folder.hpp"
#include "support/zip_builder.hpp"

namespace vortelin {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;
using testing::ZipBuilder;

Bytes to_bytes(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

// Every path below root as UTF-8 text with "/" between components; folders end in "/".
std::set<std::string> everything_under(const fs::path& root) {
    std::set<std::string> found;
    for (const auto& item : fs::recursive_directory_iterator(root)) {
        const auto relative = utf8_from_path(item.path().lexically_relative(root));
        std::string text;
        for (char c : relative) text += c == '\\' ? '/' : c;
        found.insert(item.is_directory() ? text + "/" : text);
    }
    return found;
}

std::string content_of(const fs::path& file) {
    auto bytes = read_file(file);
    return bytes ? std::string(bytes->begin(), bytes->end()) : "<" + bytes.error() + ">";
}

TEST(WindowsRules, EntriesWindowsWouldMisreadAreSkippedSilently) {
    TempFolder root;
    const auto game = root.make_folder("game");
    ZipBuilder zip;
    zip.file("BepInEx/plugins/A.dll", "a");
    for (const char* name :
         {"CON", "con.txt", "BepInEx/NUL", "Aux.dll", "COM1", "lpt9.log", "prn.x.y", "NUL .dll", "conout$",
          "BepInEx/plugins/x.dll.", "BepInEx/plugins/x.dll ", "folder./a.dll", "folder /a.dll", "...",
          "C:drive.dll", "D:\\Games\\drive.dll", "sub\\..\\..\\up.dll", "\\\\server\\share\\unc.dll"}) {
        zip.file(name, "misread");
    }
    zip.file("BepInEx/plugins/x.dll", "real").file("CONSOLE.txt", "c").file("com10.dll", "c");
    auto files = extract_package(to_bytes(zip.build()), "", game, "Mod");
    ASSERT_TRUE(files) << files.error();
    EXPECT_EQ(*files, (std::vector<std::string>{"BepInEx/plugins/A.dll", "BepInEx/plugins/x.dll",
                                                "CONSOLE.txt", "com10.dll"}));
    EXPECT_EQ(everything_under(root.path()),
              (std::set<std::string>{"game/", "game/BepInEx/", "game/BepInEx/plugins/",
                                     "game/BepInEx/plugins/A.dll", "game/BepInEx/plugins/x.dll",
                                     "game/CONSOLE.txt", "game/com10.dll"}));
    EXPECT_EQ(content_of(game / "BepInEx/plugins/x.dll"), "real");
}

// A library folder on a second drive, several levels down, with a long mod path inside: more
// than the 260 characters of Windows' classic limit.
TEST(WindowsRules, InstallsIntoAGameFolderDeepInALibrary) {
    TempFolder root;
    auto game = root.path();
    for (int level = 0; level < 6; ++level)
        game /= path_from_utf8("SteamLibrary folder number " + std::to_string(level));
    game /= path_from_utf8("steamapps/common/Among Us");
    ASSERT_TRUE(create_folders(game)) << utf8_from_path(game);
    const std::string entry = "BepInEx/plugins/" + std::string(40, 'p') + "/" + std::string(40, 'q') + ".dll";
    ASSERT_GT(utf8_from_path(game / path_from_utf8(entry)).size(), 300u);

    auto files =
        extract_package(to_bytes(ZipBuilder().file(entry, "deep").file("BepInEx/config/x.cfg", "c").build()),
                        "", game, "Mod");
    ASSERT_TRUE(files) << files.error();
    EXPECT_EQ(content_of(game / path_from_utf8(entry)), "deep");
    EXPECT_EQ(content_of(game / "BepInEx/config/x.cfg"), "c");
    // Written once more over the existing files, through the replace-by-rename writer as well.
    ASSERT_TRUE(replace_file(game / path_from_utf8(entry), std::string_view("again"))) << entry;
    EXPECT_EQ(content_of(game / path_from_utf8(entry)), "again");
}

TEST(WindowsRules, LongPathsGetTheSystemsPrefix) {
#ifndef _WIN32
    GTEST_SKIP() << "only Windows limits path lengths";
#else
    const std::wstring long_name(250, L'x');
    const auto current = fs::current_path().native();
    struct Case {
        std::wstring given;
        std::wstring expected;
    };
    const Case cases[] = {
        {L"C:\\Games\\Among Us", L"C:\\Games\\Among Us"},  // short: as it is
        {L"C:/Games/" + long_name + L"/Among Us", L"\\\\?\\C:\\Games\\" + long_name + L"\\Among Us"},
        {L"D:\\Games\\.\\skip\\..\\" + long_name, L"\\\\?\\D:\\Games\\" + long_name},
        {L"\\\\server\\share\\" + long_name, L"\\\\?\\UNC\\server\\share\\" + long_name},
        {L"\\\\?\\C:\\" + long_name + L"\\..", L"\\\\?\\C:\\" + long_name + L"\\.."},  // already prefixed
        {L"relative\\" + long_name, L"\\\\?\\" + current + L"\\relative\\" + long_name},
    };
    for (const auto& [given, expected] : cases) {
        EXPECT_EQ(platform::without_length_limit(fs::path(given)).native(), expected)
            << utf8_from_path(fs::path(given));
    }
#endif
}

TEST(WindowsRules, InstallsUnderNonAsciiFolders) {
    TempFolder root;
    const auto game = root.path() / path_from_utf8("Spiele Zoë 日本/Among Us ünï 🎮");
    ASSERT_TRUE(create_folders(game));
    auto files = extract_package(to_bytes(ZipBuilder()
                                              .file("BepInEx/plugins/Zoë 日本.dll", "z")
                                              .file("BepInEx/config/réglages.cfg", "r")
                                              .build()),
                                 "", game, "Mod");
    ASSERT_TRUE(files) << files.error();
    EXPECT_EQ(*files,
              (std::vector<std::string>{"BepInEx/plugins/Zoë 日本.dll", "BepInEx/config/réglages.cfg"}));
    EXPECT_EQ(content_of(game / path_from_utf8("BepInEx/plugins/Zoë 日本.dll")), "z");
    EXPECT_EQ(content_of(game / path_from_utf8("BepInEx/config/réglages.cfg")), "r");
}

// The entries before the failing one stay written (nothing is rolled back), the failing file keeps
// its content, and the error names the entry.
TEST(WindowsRules, AReadOnlyFileIsNotOverwritten) {
#ifndef _WIN32
    GTEST_SKIP() << "the tests run as root, who writes read-only files on POSIX";
#else
    TempFolder game;
    const auto file = game.write("BepInEx/plugins/A.dll", "old");
    ASSERT_TRUE(SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_READONLY));
    auto files = extract_package(
        to_bytes(ZipBuilder().file("first.dll", "1").file("BepInEx/plugins/A.dll", "new").build()), "",
        game.path(), "Mod");
    SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL);
    ASSERT_FALSE(files);
    EXPECT_EQ(files.error(),
              "BepInEx/plugins/A.dll: " + describe_os_error({ERROR_ACCESS_DENIED, std::system_category()}));
    EXPECT_EQ(content_of(game / "first.dll"), "1");
    EXPECT_EQ(content_of(file), "old");
    EXPECT_EQ(everything_under(game.path()),
              (std::set<std::string>{"BepInEx/", "BepInEx/plugins/", "BepInEx/plugins/A.dll", "first.dll"}));
#endif
}

TEST(WindowsRules, AFileTheGameHoldsOpenIsNamedClearly) {
#ifndef _WIN32
    GTEST_SKIP() << "POSIX has no file sharing modes: an open file can be overwritten";
#else
    TempFolder game;
    const auto file = game.write("BepInEx/plugins/A.dll", "old");
    // Sharing modes belong to each handle, so a handle of this process stands for the game's.
    HANDLE held =
        CreateFileW(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const auto package =
        to_bytes(ZipBuilder().file("first.dll", "1").file("BepInEx/plugins/A.dll", "new").build());
    auto files = extract_package(package, "", game.path(), "Mod");
    CloseHandle(held);
    ASSERT_FALSE(files);
    EXPECT_EQ(files.error(),
              "BepInEx/plugins/A.dll: The file is in use by another program (close the game if it "
              "is running) (os error 32)");
    EXPECT_EQ(content_of(file), "old");
    // Once the game has let go, the same package installs.
    files = extract_package(package, "", game.path(), "Mod");
    ASSERT_TRUE(files) << files.error();
    EXPECT_EQ(content_of(file), "new");
#endif
}

}  // namespace
}  // namespace vortelin
