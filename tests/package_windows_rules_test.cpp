// A mod meets Windows' own file rules: device names, names Windows renames, folders deep in a game
// library, non-ASCII folders, read-only files and files the running game holds open. Built for
// Windows (windows-mingw preset) these run as Windows code under Wine; the rules about names hold
// on every platform.

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>

#include "archive/package.hpp"
#include "mods/mod_job.hpp"
#include "platform/os.hpp"
#include "support/files.hpp"
#include "support/loopback_server.hpp"
#include "support/temp_folder.hpp"
#include "support/zip_builder.hpp"

namespace vortelin {
namespace {

namespace fs = std::filesystem;
using testing::LoopbackServer;
using testing::TempFolder;
using testing::ZipBuilder;

// Every path below root as UTF-8 text with "/" between components; folders end in "/".
std::set<std::string> everything_under(const fs::path& root) {
    std::set<std::string> found;
    for (const auto& item : fs::recursive_directory_iterator(root)) {
        std::string text;
        for (char c : utf8_from_path(item.path().lexically_relative(root))) text += c == '\\' ? '/' : c;
        found.insert(item.is_directory() ? text + "/" : text);
    }
    return found;
}

// The same, listed by the platform: directory_iterator under MinGW cannot read folders whose paths
// pass 260 characters, and a listing that fails must not pass for a clean folder.
std::set<std::string> tree_of(const fs::path& root) {
    std::set<std::string> found;
    std::vector<std::pair<fs::path, std::string>> folders{{root, ""}};
    while (!folders.empty()) {
        const auto [folder, relative] = folders.back();
        folders.pop_back();
        std::error_code error;
        for (const auto& name : platform::folder_names(folder, error)) {
            const auto path = relative + utf8_from_path(name);
            if (platform::path_kind(folder / name) == platform::PathKind::Folder) {
                found.insert(path + "/");
                folders.emplace_back(folder / name, path + "/");
            } else {
                found.insert(path);
            }
        }
        EXPECT_FALSE(error) << relative << ": " << describe_os_error(error);
    }
    return found;
}

std::string content_of(const fs::path& file) {
    auto bytes = read_file(file);
    return bytes ? std::string(bytes->begin(), bytes->end()) : "<" + bytes.error() + ">";
}

Outcome<UnpackedPackage> unpack(const std::string& archive, const fs::path& into) {
    const auto file = into.parent_path() / "package.zip";
    std::ofstream(file, std::ios::binary) << archive;
    auto unpacked = unpack_package(file, into, "Mod", nullptr);
    fs::remove(file);
    return unpacked;
}

// Skipped, and counted so that the player can be told.
TEST(WindowsRules, EntriesWindowsWouldMisreadAreSkippedAndCounted) {
    TempFolder root;
    const auto into = root.make_folder("into");
    ZipBuilder zip;
    zip.file("BepInEx/plugins/A.dll", "a");
    const char* misread[] = {
        "CON", "con.txt", "BepInEx/NUL", "Aux.dll", "COM1", "lpt9.log", "prn.x.y", "NUL .dll", "conout$",
        "BepInEx/plugins/x.dll.", "BepInEx/plugins/x.dll ", "folder./a.dll", "folder /a.dll", "...",
        "C:drive.dll", "D:\\Games\\drive.dll", "sub\\..\\..\\up.dll", "\\\\server\\share\\unc.dll",
        // NTFS streams: written "successfully" beside A.dll and x.dll, where nobody looks.
        "BepInEx/plugins/A.dll:evil", "BepInEx/plugins/x.dll::$DATA", "BepInEx:hidden/y.dll"};
    for (const char* name : misread) zip.file(name, "misread");
    zip.folder("AUX/").folder("streams:x/");
    zip.file("BepInEx/plugins/x.dll", "real").file("CONSOLE.txt", "c").file("com10.dll", "c");
    auto unpacked = unpack(zip.build(), into);
    ASSERT_TRUE(unpacked) << unpacked.error();
    EXPECT_EQ(unpacked->skipped, std::size(misread) + 2);
    EXPECT_EQ(unpacked->names, (std::vector<std::string>{"BepInEx/plugins/A.dll", "BepInEx/plugins/x.dll",
                                                         "CONSOLE.txt", "com10.dll"}));
    EXPECT_EQ(everything_under(root.path()),
              (std::set<std::string>{"into/", "into/BepInEx/", "into/BepInEx/plugins/",
                                     "into/BepInEx/plugins/A.dll", "into/BepInEx/plugins/x.dll",
                                     "into/CONSOLE.txt", "into/com10.dll"}));
    EXPECT_EQ(content_of(into / "BepInEx/plugins/x.dll"), "real");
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

// A community server handing out one mod, and the player's game folder.
class WindowsInstall : public ::testing::Test {
  protected:
    void SetUp() override {
        server.server().Get("/files/mod.zip", [this](const httplib::Request&, httplib::Response& response) {
            response.set_content(package, "application/zip");
        });
        server.start();
    }

    Outcome<std::vector<std::string>> install(const fs::path& folder,
                                              std::function<void(JobControl&)> at_each_stage = {}) {
        std::shared_ptr<JobControl> control;
        control = std::make_shared<JobControl>([&] {
            if (at_each_stage) at_each_stage(*control);
        });
        auto installed =
            install_mod(server.base_url(),
                        ModJob{mod, std::nullopt, utf8_from_path(folder), std::nullopt, false}, *control);
        if (!installed) return Failure(std::move(installed.error()));
        return std::move(installed->files);
    }

    // Every file below the folder with its content, to show that a refused install changed nothing.
    std::map<std::string, std::string> snapshot(const fs::path& folder) const {
        EXPECT_TRUE(testing::staging_settles(folder));
        std::map<std::string, std::string> files;
        for (const auto& relative : everything_under(folder)) {
            files[relative] = relative.ends_with("/") ? "/" : content_of(folder / path_from_utf8(relative));
        }
        return files;
    }

    LoopbackServer server;
    TempFolder root;
    std::string package = ZipBuilder()
                              .file("first.dll", "1")
                              .file("BepInEx/plugins/Zoë 日本.dll", "new")
                              .file("BepInEx/config/réglages.cfg", "cfg")
                              .build();
    CatalogMod mod{.id = "mod", .name = "Mod", .version = "1.0", .file = "files/mod.zip"};
    const std::string held_name = "BepInEx/plugins/Zoë 日本.dll";
};

TEST_F(WindowsInstall, InstallsUnderNonAsciiFolders) {
    const auto game = root.path() / path_from_utf8("Spiele Zoë 日本/Among Us ünï 🎮");
    auto files = install(game);
    ASSERT_TRUE(files) << files.error();
    EXPECT_EQ(content_of(game / path_from_utf8(held_name)), "new");
    EXPECT_EQ(content_of(game / path_from_utf8("BepInEx/config/réglages.cfg")), "cfg");
}

// A library folder several levels down, with a long mod path inside: more than the 260 characters
// of Windows' classic limit, for the staging folder as well as for the files in place.
TEST_F(WindowsInstall, InstallsIntoAGameFolderDeepInALibrary) {
    auto game = root.path();
    for (int level = 0; utf8_from_path(game).size() < 200; ++level) {
        game /= path_from_utf8("SteamLibrary folder " + std::to_string(level));
    }
    game /= path_from_utf8("steamapps/common/Among Us");
    const std::string entry = "BepInEx/plugins/" + std::string(40, 'p') + "/" + std::string(40, 'q') + ".dll";
    ASSERT_GT(utf8_from_path(game / path_from_utf8(entry)).size(), 300u);
    package = ZipBuilder().file(entry, "deep").file("BepInEx/config/x.cfg", "c").build();

    auto files = install(game);
    ASSERT_TRUE(files) << files.error();
    EXPECT_EQ(content_of(game / path_from_utf8(entry)), "deep");
    // Installed again over the files in place, which the move step puts aside first.
    package = ZipBuilder().file(entry, "again").file("BepInEx/config/x.cfg", "c").build();
    files = install(game);
    ASSERT_TRUE(files) << files.error();
    EXPECT_EQ(content_of(game / path_from_utf8(entry)), "again");
}

// A game folder of 300 characters: its staging folder and everything in it lie deeper still. After
// an install, a cancel and a failure nothing of the job is left there, and a staging folder that a
// crash left is taken away by the next job.
TEST_F(WindowsInstall, AFolderPast260CharactersIsLeftClean) {
    auto game = root.path();
    for (int level = 0; utf8_from_path(game).size() < 275; ++level) {
        game /= path_from_utf8("SteamLibrary folder " + std::to_string(level));
    }
    game /= path_from_utf8("steamapps/common/Among Us");
    ASSERT_GE(utf8_from_path(game).size(), 300u);
    const std::string deep = "BepInEx/plugins/" + std::string(40, 'p') + "/deep.dll";
    package = ZipBuilder().file(deep, "v1").file("BepInEx/config/x.cfg", "c").build();
    auto files = install(game);
    ASSERT_TRUE(files) << files.error();
    EXPECT_TRUE(testing::staging_settles(game));
    const auto installed = tree_of(game);
    EXPECT_TRUE(installed.contains(deep));
    EXPECT_EQ(std::count_if(installed.begin(), installed.end(),
                            [](const std::string& path) { return path.starts_with(".vortelin-staging-"); }),
              0);

    package = ZipBuilder().file(deep, "v2").file("BepInEx/config/x.cfg", "c2").build();
    files = install(game, [](JobControl& control) {
        if (control.progress().stage == JobStage::Unpacking) control.cancel();
    });
    ASSERT_FALSE(files);
    EXPECT_EQ(files.error(), "Cancelled");
    EXPECT_TRUE(testing::staging_settles(game));
    EXPECT_EQ(tree_of(game), installed);

    package =
        testing::patched(ZipBuilder().file(deep, "v3").stored("b.txt", "broken").build(), "broken", "BROKEN");
    files = install(game);
    ASSERT_FALSE(files);
    EXPECT_EQ(files.error().rfind("b.txt: ", 0), 0u) << files.error();
    EXPECT_TRUE(testing::staging_settles(game));
    EXPECT_EQ(tree_of(game), installed);
    EXPECT_EQ(content_of(game / path_from_utf8(deep)), "v1");

    // What a crash while unpacking leaves: a staging folder of an ended process with its deep tree.
    const auto left = game / ".vortelin-staging-4000000000-7";
    ASSERT_TRUE(create_folders(left / "files" / path_from_utf8(deep).parent_path()));
    ASSERT_TRUE(write_file(left / "files" / path_from_utf8(deep), std::string_view("half")));
    package = ZipBuilder().file(deep, "v4").file("BepInEx/config/x.cfg", "c").build();
    files = install(game);
    ASSERT_TRUE(files) << files.error();
    EXPECT_TRUE(testing::staging_settles(game));
    EXPECT_EQ(tree_of(game), installed);
    EXPECT_EQ(content_of(game / path_from_utf8(deep)), "v4");
}

TEST_F(WindowsInstall, AReadOnlyFileIsNotReplaced) {
#ifndef _WIN32
    GTEST_SKIP() << "the tests run as root, who replaces read-only files on POSIX";
#else
    const auto game = root.make_folder("game");
    ASSERT_TRUE(create_folders(game / "BepInEx/plugins"));
    const auto file = game / path_from_utf8(held_name);
    ASSERT_TRUE(write_file(file, std::string_view("old")));
    ASSERT_TRUE(SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_READONLY));
    const auto before = snapshot(game);

    auto files = install(game);
    ASSERT_FALSE(files);
    EXPECT_EQ(files.error(),
              held_name + ": " + describe_os_error({ERROR_ACCESS_DENIED, std::system_category()}));
    EXPECT_EQ(snapshot(game), before);
    SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL);
#endif
}

TEST_F(WindowsInstall, AFileTheGameHoldsOpenIsNamedClearly) {
#ifndef _WIN32
    GTEST_SKIP() << "POSIX has no sharing modes: a file held open is still replaced";
#else
    const auto game = root.make_folder("game");
    ASSERT_TRUE(create_folders(game / "BepInEx/plugins"));
    const auto file = game / path_from_utf8(held_name);
    ASSERT_TRUE(write_file(file, std::string_view("old")));
    const auto before = snapshot(game);
    // Sharing modes belong to each handle, so a handle of this process stands for the game's.
    HANDLE held = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    auto files = install(game);
    const auto while_held = snapshot(game);
    CloseHandle(held);
    ASSERT_FALSE(files);
    EXPECT_EQ(files.error(), held_name +
                                 ": The file is in use by another program (close the game if it is running) "
                                 "(os error 32)");
    EXPECT_EQ(while_held, before);

    // Once the game has let go, the same mod installs.
    files = install(game);
    ASSERT_TRUE(files) << files.error();
    EXPECT_EQ(content_of(file), "new");
#endif
}

}  // namespace
}  // namespace vortelin
