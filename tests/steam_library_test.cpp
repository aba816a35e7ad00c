#include "game/steam_library.hpp"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "support/files.hpp"
#include "support/temp_folder.hpp"

namespace vortelin {
namespace {

namespace fs = std::filesystem;
using testing::read_whole_file;
using testing::TempFolder;

std::string fixture(std::string_view name) {
    return read_whole_file(fs::path(VORTELIN_TEST_DATA) / "steam" / name);
}

using Folders = std::vector<std::string>;

// A path inside a quoted text, as Steam writes it: backslashes and quotes escaped.
std::string quoted_text(const fs::path& path) {
    std::string out;
    for (char c : utf8_from_path(path)) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out;
}

TEST(SteamLibraryFolders, RealShapedFiles) {
    struct Case {
        std::string file;
        Folders folders;
    };
    const Case cases[] = {
        {"libraryfolders_current.vdf",
         {"C:\\Program Files (x86)\\Steam", "D:\\SteamLibrary", "E:\\Spiele\\Steam Zo\xc3\xab"}},
        {"libraryfolders_2021.vdf", {"D:\\SteamLibrary"}},
        {"libraryfolders_old.vdf", {"D:\\SteamLibrary", "E:\\Games\\Steam"}},
        {"libraryfolders_linux.vdf", {"/home/player/.local/share/Steam", "/mnt/games/SteamLibrary"}},
        {"libraryfolders_odd.vdf", {"C:\\Steam", "D:\\Games\\Steam\\", "F:\\Tab\tName"}},
        {"libraryfolders_truncated.vdf", {"C:\\Program Files (x86)\\Steam"}},
    };
    for (const auto& [file, folders] : cases) {
        SCOPED_TRACE(file);
        EXPECT_EQ(library_folders_from_vdf(fixture(file)), folders);
    }
}

TEST(SteamLibraryFolders, EveryCutOfAFileGivesOnlyWholePathsInOrder) {
    for (const auto* file :
         {"libraryfolders_current.vdf", "libraryfolders_old.vdf", "libraryfolders_odd.vdf"}) {
        const auto text = fixture(file);
        const auto whole = library_folders_from_vdf(text);
        for (std::size_t length = 0; length <= text.size(); ++length) {
            const auto part = library_folders_from_vdf(std::string_view(text).substr(0, length));
            ASSERT_LE(part.size(), whole.size()) << file << " cut at " << length;
            EXPECT_TRUE(std::equal(part.begin(), part.end(), whole.begin())) << file << " cut at " << length;
        }
    }
}

TEST(SteamLibraryFolders, NotALibraryList) {
    for (const std::string text : {"", "garbage", "\"libraryfolders\" \"flat\"", "\"other\" { \"x\" { } }",
                                   "\"libraryfolders\" { \"1\" { \"label\" \"x\" } \"2\" \"\" }"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(library_folders_from_vdf(text), Folders{});
    }
    // A file whose outer block has another name is still read.
    EXPECT_EQ(library_folders_from_vdf(R"("LibraryFolderz" { "1" "D:\\Lib" })"), Folders{"D:\\Lib"});
}

TEST(SteamAppManifest, InstallDirIsOnePlainName) {
    struct Case {
        std::string label;
        std::string text;
        std::optional<std::string> dir;
    };
    const Case cases[] = {
        {"real file", fixture("appmanifest_945360.acf"), "Among Us"},
        {"key in another case", R"("AppState" { "InstallDir" "Among Us" })", "Among Us"},
        {"non-ASCII", "\"AppState\" { \"installdir\" \"Among Us \xc3\xa9\" }", "Among Us \xc3\xa9"},
        {"outer block named otherwise", R"("appstate_old" { "installdir" "Among Us" })", "Among Us"},
        {"no installdir", R"("AppState" { "appid" "945360" "name" "Among Us" })", std::nullopt},
        {"installdir as a block", R"("AppState" { "installdir" { } })", std::nullopt},
        {"empty", R"("AppState" { "installdir" "" })", std::nullopt},
        {"parent", R"("AppState" { "installdir" ".." })", std::nullopt},
        {"dot", R"("AppState" { "installdir" "." })", std::nullopt},
        {"a path", R"("AppState" { "installdir" "../../Windows" })", std::nullopt},
        {"a Windows path", R"("AppState" { "installdir" "..\\..\\Windows" })", std::nullopt},
        {"absolute", R"("AppState" { "installdir" "C:\\Windows" })", std::nullopt},
        {"rooted", R"("AppState" { "installdir" "/etc" })", std::nullopt},
        {"cut before installdir", fixture("appmanifest_945360.acf").substr(0, 150), std::nullopt},
        {"not a manifest", "}}}{", std::nullopt},
    };
    for (const auto& [label, text, dir] : cases) {
        SCOPED_TRACE(label);
        EXPECT_EQ(install_dir_from_app_manifest(text), dir);
    }
}

TEST(SteamLibraries, ListedLibrariesThenTheInstallItselfEachOnce) {
    TempFolder root;
    const auto steam = root / "Steam";
    // Mixed layouts and spellings of one library, as a hand-edited file may hold them.
    std::string vdf = "\"libraryfolders\" {\n";
    const std::pair<std::string, std::string> entries[] = {
        {"0", "{ \"path\" \"" + quoted_text(root / "Steam/") + "\" }"},
        {"1", "{ \"path\" \"" + quoted_text(root / "Lib A") + "\" }"},
        {"2", "{ \"path\" \"" + quoted_text(root / "Lib A/./") + "\" }"},
        {"3", "{ \"path\" \"relative/Lib\" }"},
        {"4", "\"" + quoted_text(root / "Lib B") + "\""},
    };
    for (const auto& [key, value] : entries) vdf += "  \"" + key + "\" " + value + "\n";
    vdf += "}\n";
    root.write("Steam/steamapps/libraryfolders.vdf", vdf);
    EXPECT_EQ(steam_libraries(steam), (std::vector<fs::path>{steam, root / "Lib A", root / "Lib B"}));

    // Older files leave the install out; config/ holds a copy when steamapps/ has none.
    TempFolder old;
    old.write("Steam/config/libraryfolders.vdf",
              "\"LibraryFolders\" { \"1\" \"" + quoted_text(old / "Lib") + "\" }");
    EXPECT_EQ(steam_libraries(old / "Steam"), (std::vector<fs::path>{old / "Lib", old / "Steam"}));

    // Unreadable lists: the install alone.
    TempFolder broken;
    broken.make_folder("Steam/steamapps/libraryfolders.vdf");
    EXPECT_EQ(steam_libraries(broken / "Steam"), std::vector<fs::path>{broken / "Steam"});
    EXPECT_EQ(steam_libraries(broken / "no such folder"), std::vector<fs::path>{broken / "no such folder"});
#ifndef _WIN32
    // A FIFO in the file's place would block a plain read forever.
    TempFolder fifo;
    fifo.make_folder("Steam/steamapps");
    ASSERT_EQ(mkfifo((fifo / "Steam/steamapps/libraryfolders.vdf").c_str(), 0600), 0);
    EXPECT_EQ(steam_libraries(fifo / "Steam"), std::vector<fs::path>{fifo / "Steam"});
#endif
}

TEST(SteamGameFolder, FromTheLibrarysAppManifest) {
    TempFolder library;
    EXPECT_EQ(steam_game_folder(library.path()), std::nullopt);  // the app is not in this library
    library.write("steamapps/appmanifest_945360.acf", fixture("appmanifest_945360.acf"));
    EXPECT_EQ(steam_game_folder(library.path()), library / "steamapps/common/Among Us");

    TempFolder other_app;
    other_app.write("steamapps/appmanifest_228980.acf", R"("AppState" { "installdir" "Steamworks Shared" })");
    EXPECT_EQ(steam_game_folder(other_app.path()), std::nullopt);

    TempFolder escaping;
    escaping.write("steamapps/appmanifest_945360.acf", R"("AppState" { "installdir" "../../.." })");
    EXPECT_EQ(steam_game_folder(escaping.path()), std::nullopt);
}

}  // namespace
}  // namespace vortelin
