#include "mods/package.hpp"

#include <gtest/gtest.h>

#include <set>

#include "mods/download.hpp"
#include "support/temp_folder.hpp"
#include "support/zip_builder.hpp"

namespace vortelin {
namespace {

namespace fs = std::filesystem;
using testing::patched;
using testing::TempFolder;
using testing::with_method;
using testing::ZipBuilder;

Bytes to_bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Every path below root, relative, with "/" between components; folders end in "/".
std::set<std::string> everything_under(const fs::path& root) {
    std::set<std::string> found;
    for (const auto& item : fs::recursive_directory_iterator(root)) {
        auto relative = item.path().lexically_relative(root).generic_string();
        found.insert(item.is_directory() ? relative + "/" : relative);
    }
    return found;
}

// Flips bytes inside the first entry's compressed data (after its local header, name and extra field).
std::string damaged_first_entry(std::string archive) {
    const auto u16 = [&](std::size_t at) {
        return static_cast<std::size_t>(static_cast<unsigned char>(archive[at])) |
               static_cast<std::size_t>(static_cast<unsigned char>(archive[at + 1])) << 8;
    };
    const auto data = 30 + u16(26) + u16(28);
    for (std::size_t i = data + 2; i < data + 6; ++i) archive[i] = static_cast<char>(archive[i] ^ 0x5A);
    return archive;
}

TEST(SafeEntryName, StaysInsideTheFolder) {
    struct Case {
        std::string name;
        bool kept;
    };
    const Case cases[] = {
        {"mods/a.dll", true},        {"a/../b.dll", true},       {"./a.dll", true},
        {"a//b/./c.dll", true},      {"a\\b.dll", true},         {"a/bc:d.dll", true},
        {"a/..", true},              {"../a.dll", false},
        {"..\\a.dll", false},        {"a/../../b.dll", false},   {"a\\..\\..\\b.dll", false},
        {"/a.dll", false},           {"\\a.dll", false},         {"\\\\server\\share\\a.dll", false},
        {"C:/a.dll", false},         {"c:a.dll", false},         {"a/C:/b.dll", false},      {"a/b:c.dll", false},
        {std::string("a\0b.dll", 7), false},
        // Names Windows reads as a device, in any case and with any extension, and names whose
        // trailing dot or space Windows drops: unsafe on every platform.
        {"CON", false},              {"con.txt", false},         {"a/NUL", false},           {"Aux.dll", false},
        {"prn.x.y", false},          {"NUL .dll", false},        {"conin$", false},          {"COM1", false},
        {"com9.log", false},         {"LPT1", false},            {"lpt0", false},            {"COM\xc2\xb9.txt", false},
        {"x.dll.", false},           {"x.dll ", false},          {"a./b.dll", false},        {"a /b.dll", false},
        {"...", false},              {"CONSOLE.txt", true},      {"com10.dll", true},        {"nul_x.dll", true},
        {"lpt.txt", true},           {" lead.dll", true},        {"a.b.dll", true},          {"x.dll.bak", true},
    };
    for (const auto& [name, kept] : cases) {
        SCOPED_TRACE(name);
        const auto safe = safe_entry_name(name);
        ASSERT_EQ(safe.has_value(), kept);
        if (kept) {
            EXPECT_EQ(*safe, name);  // recorded exactly as the archive gives it
        }
    }
}

TEST(ExtractPackage, WritesSafeEntriesInOrderAndNothingOutside) {
    TempFolder root;
    const auto game = root.make_folder("game");
    const auto package = patched(ZipBuilder()
                                     .file("BepInEx/plugins/A.dll", "a")
                                     .file("../escape.dll", "x")
                                     .file("/absolute.dll", "x")
                                     .file("C:/drive.dll", "x")
                                     .file("..\\back.dll", "x")
                                     .file("sub\\..\\..\\deep.dll", "x")
                                     .file("a/../b.dll", "b")
                                     .stored("win\\style.dll", "w")
                                     .folder("empty/")
                                     .folder("empty2\\")
                                     .file("nul_/../../../n.dll", "x")
                                     .build(),
                                 "nul_", std::string("nul\0", 4));
    auto files = extract_package(to_bytes(package), "", game, "Mod");
    ASSERT_TRUE(files) << files.error();
    EXPECT_EQ(*files, (std::vector<std::string>{"BepInEx/plugins/A.dll", "a/../b.dll", "win\\style.dll"}));
    EXPECT_EQ(everything_under(root.path()),
              (std::set<std::string>{"game/", "game/BepInEx/", "game/BepInEx/plugins/", "game/BepInEx/plugins/A.dll",
                                     "game/b.dll", "game/win/", "game/win/style.dll", "game/empty/", "game/empty2/"}));
    EXPECT_EQ(root.read("game/b.dll"), "b");
}

// libzip reports a NUL inside a name as a space, so such a name never reaches the file system with
// its NUL; it is judged (and written, if it stays inside) under the name libzip gives.
TEST(ExtractPackage, NulInANameArrivesAsASpace) {
    TempFolder game;
    const auto package = patched(ZipBuilder().file("a_b.dll", "x").build(), "a_b", std::string("a\0b", 3));
    auto files = extract_package(to_bytes(package), "", game.path(), "Mod");
    ASSERT_TRUE(files) << files.error();
    EXPECT_EQ(*files, std::vector<std::string>{"a b.dll"});
    EXPECT_EQ(everything_under(game.path()), std::set<std::string>{"a b.dll"});
}

TEST(ExtractPackage, DirectoriesAreCreatedButNotListed) {
    TempFolder game;
    auto files = extract_package(to_bytes(ZipBuilder().folder("BepInEx/").folder("BepInEx/plugins/").build()), "",
                                 game.path(), "Mod");
    ASSERT_TRUE(files) << files.error();
    EXPECT_TRUE(files->empty());
    EXPECT_TRUE(fs::is_directory(game / "BepInEx/plugins"));
    // An archive without entries is still an archive (unlike zero bytes, which are none).
    files = extract_package(to_bytes(ZipBuilder().build()), "", game.path(), "Mod");
    ASSERT_TRUE(files) << files.error();
    EXPECT_TRUE(files->empty());
}

TEST(ExtractPackage, DigestIsCheckedBeforeAnythingIsWritten) {
    const auto package = ZipBuilder().file("a.dll", "a").build();
    const auto digest = sha256_hex(to_bytes(package));
    auto upper = digest;
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    struct Case {
        std::string expected;
        bool passes;
    };
    for (const auto& [expected, passes] : {Case{"", true}, Case{digest, true}, Case{upper, false},
                                           Case{digest + "\n", false}, Case{std::string(64, '0'), false}}) {
        SCOPED_TRACE(expected);
        TempFolder game;
        auto files = extract_package(to_bytes(package), expected, game.path(), "Town Of Us");
        if (passes) {
            EXPECT_TRUE(files);
            EXPECT_TRUE(game.exists("a.dll"));
        } else {
            ASSERT_FALSE(files);
            EXPECT_EQ(files.error(), "Town Of Us failed the integrity check");
            EXPECT_TRUE(everything_under(game.path()).empty());
        }
    }
}

TEST(ExtractPackage, BrokenArchivesFailWithTheReadersDescription) {
    const auto good = ZipBuilder().stored("first.dll", "first").stored("c.txt", "hello world").build();
    const auto deflated = ZipBuilder().file("c.txt", std::string(4000, 'z') + "tail").build();
    struct Case {
        std::string what;
        std::string bytes;
        std::string error;
    };
    const Case cases[] = {
        {"no archive", "this is not a zip archive at all", "invalid package: invalid Zip archive: Not a zip archive"},
        {"no bytes", "", "invalid package: invalid Zip archive: Not a zip archive"},
        {"truncated", good.substr(0, good.size() - 10), "invalid package: invalid Zip archive: Not a zip archive"},
        {"encrypted", ZipBuilder().file("first.dll", "first").encrypted("secret.dll", "s").build(),
         "invalid package: unsupported Zip archive: No password provided"},
        {"unknown method", with_method(good, 7),
         "invalid package: unsupported Zip archive: Compression method not supported"},
        {"corrupt stored data", patched(good, "hello world", "hellO world"), "c.txt: invalid Zip archive: CRC error"},
        {"corrupt deflated data", damaged_first_entry(deflated), "c.txt: invalid Zip archive: "},
    };
    for (const auto& [what, bytes, error] : cases) {
        SCOPED_TRACE(what);
        TempFolder game;
        auto files = extract_package(to_bytes(bytes), "", game.path(), "Mod");
        ASSERT_FALSE(files);
        EXPECT_EQ(files.error().substr(0, error.size()), error) << files.error();
    }
}

// Written by python3's zipfile streaming to an unseekable output, so each entry's sizes and CRC
// follow its data in a data descriptor: "BepInEx/plugins/A.dll" holding 10000 "a", "readme.txt" "hi".
const std::string kStreamedByAnotherTool(
    "\x50\x4b\x03\x04\x14\x00\x08\x00\x08\x00\xfa\x38\x8e\x5d\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x15\x00\x00\x00\x42\x65\x70\x49\x6e\x45\x78\x2f\x70\x6c\x75\x67\x69\x6e\x73\x2f\x41\x2e"
    "\x64\x6c\x6c\xed\xc1\x01\x0d\x00\x00\x00\xc2\xa0\xac\xef\x5f\xc2\x1c\x6e\x40\x01\x00\x00\x00\x00\x00\x00\x00\x00\xc0\xbf\x01\x50\x4b\x07\x08\x97\xd4\x7e\x46\x1c\x00\x00\x00\x10\x27\x00\x00\x50"
    "\x4b\x03\x04\x14\x00\x08\x00\x08\x00\xfa\x38\x8e\x5d\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x0a\x00\x00\x00\x72\x65\x61\x64\x6d\x65\x2e\x74\x78\x74\xcb\xc8\x04\x00\x50\x4b\x07\x08\xac"
    "\x2a\x93\xd8\x04\x00\x00\x00\x02\x00\x00\x00\x50\x4b\x01\x02\x14\x03\x14\x00\x08\x00\x08\x00\xfa\x38\x8e\x5d\x97\xd4\x7e\x46\x1c\x00\x00\x00\x10\x27\x00\x00\x15\x00\x00\x00\x00\x00\x00\x00\x00"
    "\x00\x00\x00\x80\x01\x00\x00\x00\x00\x42\x65\x70\x49\x6e\x45\x78\x2f\x70\x6c\x75\x67\x69\x6e\x73\x2f\x41\x2e\x64\x6c\x6c\x50\x4b\x01\x02\x14\x03\x14\x00\x08\x00\x08\x00\xfa\x38\x8e\x5d\xac\x2a"
    "\x93\xd8\x04\x00\x00\x00\x02\x00\x00\x00\x0a\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x80\x01\x5f\x00\x00\x00\x72\x65\x61\x64\x6d\x65\x2e\x74\x78\x74\x50\x4b\x05\x06\x00\x00\x00\x00\x02\x00"
    "\x02\x00\x7b\x00\x00\x00\x9b\x00\x00\x00\x00\x00",
    300);

TEST(ExtractPackage, ReadsArchivesWithDataDescriptors) {
    TempFolder game;
    const auto& package = kStreamedByAnotherTool;
    auto files = extract_package(to_bytes(package), "", game.path(), "Mod");
    ASSERT_TRUE(files) << files.error();
    EXPECT_EQ(*files, (std::vector<std::string>{"BepInEx/plugins/A.dll", "readme.txt"}));
    EXPECT_EQ(game.read("BepInEx/plugins/A.dll"), std::string(10000, 'a'));
    EXPECT_EQ(game.read("readme.txt"), "hi");
}

TEST(ExtractPackage, OverwritesExistingFiles) {
    TempFolder game;
    game.write("BepInEx/plugins/A.dll", "a much longer old content");
    auto files = extract_package(to_bytes(ZipBuilder().file("BepInEx/plugins/A.dll", "new").build()), "",
                                 game.path(), "Mod");
    ASSERT_TRUE(files) << files.error();
    EXPECT_EQ(game.read("BepInEx/plugins/A.dll"), "new");
}

TEST(ExtractPackage, WriteFailuresNameTheEntry) {
    struct Case {
        std::string what;
        std::string folder_in_the_way;
        std::string file_in_the_way;
        std::string entry;
    };
    const Case cases[] = {
        {"file entry onto a folder", "BepInEx", "", "BepInEx"},
        {"parent is a file", "", "sub", "sub/a.dll"},
        {"folder entry onto a file", "", "dir", "dir/"},
        {"file entry naming the top", "", "", "a/.."},
    };
    for (const auto& [what, folder_in_the_way, file_in_the_way, entry] : cases) {
        SCOPED_TRACE(what);
        TempFolder game;
        if (!folder_in_the_way.empty()) game.write(folder_in_the_way + "/keep.txt", "kept");
        if (!file_in_the_way.empty()) game.write(file_in_the_way, "kept");
        auto files = extract_package(to_bytes(ZipBuilder().file("first.dll", "1").file(entry, "x").build()), "",
                                     game.path(), "Mod");
        ASSERT_FALSE(files);
        EXPECT_EQ(files.error().rfind(entry + ": ", 0), 0u) << files.error();
        EXPECT_NE(files.error().find(" (os error "), std::string::npos) << files.error();
        EXPECT_EQ(game.read("first.dll"), "1");  // nothing is rolled back
        if (!folder_in_the_way.empty()) {
            EXPECT_EQ(game.read(folder_in_the_way + "/keep.txt"), "kept");
        }
        if (!file_in_the_way.empty()) {
            EXPECT_EQ(game.read(file_in_the_way), "kept");
        }
    }
}

}  // namespace
}  // namespace vortelin
