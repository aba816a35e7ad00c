#include "archive/package.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>
#include <thread>

#include "net/download.hpp"
#include "support/files.hpp"
#include "support/sha256.hpp"
#include "support/small_disk.hpp"
#include "support/temp_folder.hpp"
#include "support/zip_builder.hpp"
#include "tasks/job_control.hpp"

namespace vortelin {
namespace {

namespace fs = std::filesystem;
using testing::patched;
using testing::TempFolder;
using testing::with_declared_size;
using testing::with_method;
using testing::ZipBuilder;

// Unpacks the archive's bytes, written to a file beside into, with the given number of threads.
Outcome<UnpackedPackage> unpack(const std::string& archive, const fs::path& into, unsigned threads = 2,
                                JobControl* control = nullptr) {
    const auto file = into.parent_path() / (into.filename().string() + ".zip");
    std::ofstream(file, std::ios::binary) << archive;
    auto unpacked = unpack_package(file, into, "Mod", control, threads);
    fs::remove(file);
    return unpacked;
}

using Names = std::vector<std::string>;

std::string sha256_of(std::string_view text) {
    return sha256_hex({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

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
        {"mods/a.dll", true},
        {"a/../b.dll", true},
        {"./a.dll", true},
        {"a//b/./c.dll", true},
        {"a\\b.dll", true},
        {"a/..", true},
        {"../a.dll", false},
        {"..\\a.dll", false},
        {"a/../../b.dll", false},
        {"a\\..\\..\\b.dll", false},
        {"/a.dll", false},
        {"\\a.dll", false},
        {"\\\\server\\share\\a.dll", false},
        {"C:/a.dll", false},
        {"c:a.dll", false},
        {"a/C:/b.dll", false},
        {"a/b:c.dll", false},
        // A ":" anywhere in a component: on NTFS "ads.dll:evil" is a hidden stream of ads.dll.
        {"a/bc:d.dll", false},
        {"BepInEx/plugins/ads.dll:evil", false},
        {"ads.dll::$DATA", false},
        {"folder:x/a.dll", false},
        {"a.dll:", false},
        {std::string("a\0b.dll", 7), false},
        // Names Windows reads as a device, in any case and with any extension, and names whose
        // trailing dot or space Windows drops: unsafe on every platform.
        {"CON", false},
        {"con.txt", false},
        {"a/NUL", false},
        {"Aux.dll", false},
        {"prn.x.y", false},
        {"NUL .dll", false},
        {"conin$", false},
        {"COM1", false},
        {"com9.log", false},
        {"LPT1", false},
        {"lpt0", false},
        {"COM\xc2\xb9.txt", false},
        {"x.dll.", false},
        {"x.dll ", false},
        {"a./b.dll", false},
        {"a /b.dll", false},
        {"...", false},
        {"CONSOLE.txt", true},
        {"com10.dll", true},
        {"nul_x.dll", true},
        {"lpt.txt", true},
        {" lead.dll", true},
        {"a.b.dll", true},
        {"x.dll.bak", true},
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

TEST(UnpackPackage, WritesSafeEntriesInOrderAndNothingOutside) {
    TempFolder root;
    const auto game = root / "game";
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
    fs::create_directories(game);
    auto unpacked = unpack(package, game);
    ASSERT_TRUE(unpacked) << unpacked.error();
    EXPECT_EQ(unpacked->names, (Names{"BepInEx/plugins/A.dll", "a/../b.dll", "win\\style.dll"}));
    EXPECT_EQ(unpacked->files, (Names{"BepInEx/plugins/A.dll", "b.dll", "win/style.dll"}));
    EXPECT_EQ(unpacked->folders, (Names{"empty", "empty2"}));
    EXPECT_EQ(unpacked->skipped, 6u);
    EXPECT_EQ(everything_under(root.path()),
              (std::set<std::string>{"game/", "game/BepInEx/", "game/BepInEx/plugins/",
                                     "game/BepInEx/plugins/A.dll", "game/b.dll", "game/win/",
                                     "game/win/style.dll", "game/empty/", "game/empty2/"}));
    EXPECT_EQ(root.read("game/b.dll"), "b");
}

// libzip reports a NUL inside a name as a space, so such a name never reaches the file system with
// its NUL; it is judged (and written, if it stays inside) under the name libzip gives.
TEST(UnpackPackage, NulInANameArrivesAsASpace) {
    TempFolder game;
    const auto package = patched(ZipBuilder().file("a_b.dll", "x").build(), "a_b", std::string("a\0b", 3));
    auto unpacked = unpack(package, game / "into");
    ASSERT_TRUE(unpacked) << unpacked.error();
    EXPECT_EQ(unpacked->names, Names{"a b.dll"});
    EXPECT_EQ(everything_under(game / "into"), std::set<std::string>{"a b.dll"});
}

TEST(UnpackPackage, FoldersAreMadeButNotListedAsFiles) {
    TempFolder game;
    auto unpacked = unpack(ZipBuilder()
                               .folder("BepInEx/")
                               .folder("BepInEx/plugins/")
                               .folder("empty/")
                               .file("a.dll", "a")
                               .build(),
                           game / "into");
    ASSERT_TRUE(unpacked) << unpacked.error();
    EXPECT_EQ(unpacked->names, Names{"a.dll"});
    EXPECT_EQ(unpacked->folders, (Names{"BepInEx", "BepInEx/plugins", "empty"}));
    EXPECT_TRUE(fs::is_directory(game / "into/BepInEx/plugins"));
    EXPECT_TRUE(fs::is_directory(game / "into/empty"));
}

// A package that would install no file is refused before anything is written, folders included.
TEST(UnpackPackage, NothingToInstallIsRefused) {
    struct Case {
        std::string what;
        std::string package;
    };
    const Case cases[] = {
        {"only folders", ZipBuilder().folder("BepInEx/").folder("BepInEx/plugins/").build()},
        {"only unsafe entries",
         ZipBuilder().file("../a.dll", "a").file("/b.dll", "b").folder("../up/").build()},
        // An archive without entries is still an archive (unlike zero bytes, which are none).
        {"no entries", ZipBuilder().build()},
    };
    for (const auto& [what, package] : cases) {
        SCOPED_TRACE(what);
        TempFolder game;
        auto unpacked = unpack(package, game / "into");
        ASSERT_FALSE(unpacked);
        EXPECT_EQ(unpacked.error(), "invalid package: Mod holds no file to install");
        EXPECT_TRUE(everything_under(game.path()).empty());
    }
}

// Headers that declare less than the data inflates to: the entry is cut where it says it ends, so
// a small package cannot fill the disk, and the package is refused.
TEST(UnpackPackage, AnEntryLargerThanItSaysIsCutThereAndRefused) {
    struct Case {
        std::string what;
        std::string package;
        std::string name;
    };
    const Case cases[] = {
        {"deflated: 64 MiB of zeros declared as 1 KiB",
         with_declared_size(
             ZipBuilder().file("BepInEx/plugins/Bomb.dll", std::string(64 << 20, '\0')).build(), 1024),
         "BepInEx/plugins/Bomb.dll"},
        {"stored: 64 KiB declared as 1 KiB",
         with_declared_size(ZipBuilder().stored("Bomb.dll", std::string(64 << 10, 'x')).build(), 1024),
         "Bomb.dll"},
        {"a byte more than it says",
         with_declared_size(ZipBuilder().file("Bomb.dll", std::string(1025, 'x')).build(), 1024), "Bomb.dll"},
    };
    for (const auto& [what, package, name] : cases) {
        SCOPED_TRACE(what);
        for (unsigned threads : {1u, 2u}) {
            TempFolder game;
            auto unpacked = unpack(package, game / "into", threads);
            ASSERT_FALSE(unpacked);
            EXPECT_EQ(unpacked.error(), "invalid package: " + name + " is larger than it says");
            std::uintmax_t written = 0;
            for (const auto& item : fs::recursive_directory_iterator(game / "into")) {
                if (item.is_regular_file()) written += item.file_size();
            }
            EXPECT_LE(written, 1024u);
        }
    }
}

// Before anything is written, what the entries declare (and the archive beside them) must fit.
TEST(UnpackPackage, AVolumeWithoutRoomIsRefusedBeforeWriting) {
    auto disk = testing::SmallDisk::mount(2 * 1024 * 1024);
    if (!disk) GTEST_SKIP() << "no small disk here (needs root to mount a tmpfs)";
    const auto package = ZipBuilder().file("a.dll", std::string(3 << 20, 'a')).folder("sub/").build();
    const auto archive = disk->path() / "package.zip";
    std::ofstream(archive, std::ios::binary) << package;
    const auto free = fs::space(disk->path()).available + package.size();
    auto unpacked = unpack_package(archive, disk->path() / "into", "Mod", nullptr);
    ASSERT_FALSE(unpacked);
    const auto needed_mb = ((3u << 20) + package.size() + (1u << 20) - 1) >> 20;
    EXPECT_EQ(unpacked.error(), "not enough space on " + utf8_from_path(fs::canonical(disk->path())) +
                                    ": needs " + std::to_string(needed_mb) + " MB, " +
                                    std::to_string(free >> 20) + " MB free");
    EXPECT_FALSE(fs::exists(disk->path() / "into"));
}

// Names that land on one file: the last entry wins, as unpacking one after the other would have
// it, however many threads unpack; the record still lists every name.
TEST(UnpackPackage, EntriesForTheSameFileKeepArchiveOrder) {
    const auto package = ZipBuilder()
                             .file("BepInEx/plugins/X.dll", std::string(300000, '1'))
                             .file("other.txt", "o")
                             .file("BepInEx/plugins/./X.dll", std::string(200, '2'))
                             .file("BepInEx\\plugins\\X.dll", "3")
                             .build();
    for (unsigned threads : {1u, 2u, 4u}) {
        SCOPED_TRACE(threads);
        TempFolder game;
        auto unpacked = unpack(package, game / "into", threads);
        ASSERT_TRUE(unpacked) << unpacked.error();
        EXPECT_EQ(unpacked->names, (Names{"BepInEx/plugins/X.dll", "other.txt", "BepInEx/plugins/./X.dll",
                                          "BepInEx\\plugins\\X.dll"}));
        EXPECT_EQ(unpacked->files, (Names{"BepInEx/plugins/X.dll", "other.txt"}));
        EXPECT_EQ(game.read("into/BepInEx/plugins/X.dll"), "3");
        // Every name of the file has what the file holds in the end: the last entry's bytes.
        const WrittenDigest last{sha256_of("3"), 1};
        const WrittenDigest other{sha256_of("o"), 1};
        ASSERT_EQ(unpacked->digests.size(), 4u);
        for (std::size_t i : {0u, 2u, 3u}) {
            EXPECT_EQ(unpacked->digests[i].sha256, last.sha256) << i;
            EXPECT_EQ(unpacked->digests[i].size, last.size) << i;
        }
        EXPECT_EQ(unpacked->digests[1].sha256, other.sha256);
    }
}

TEST(UnpackPackage, ThreadsGiveTheSameFilesAsOneAtATime) {
    ZipBuilder builder;
    std::map<std::string, std::string> expected;
    for (int i = 0; i < 150; ++i) {
        const auto name = "data/part" + std::to_string(i % 7) + "/file" + std::to_string(i) + ".bin";
        std::string content(static_cast<std::size_t>((i * 7919) % 70000), static_cast<char>('a' + i % 26));
        for (std::size_t at = 0; at < content.size(); at += 97) content[at] = static_cast<char>(i);
        expected[name] = content;
        if (i % 3 == 0) {
            builder.stored(name, content);
        } else {
            builder.file(name, content);
        }
    }
    const auto package = builder.build();
    for (unsigned threads : {1u, 2u, 4u}) {
        SCOPED_TRACE(threads);
        TempFolder game;
        JobControl control;
        auto unpacked = unpack(package, game / "into", threads, &control);
        ASSERT_TRUE(unpacked) << unpacked.error();
        ASSERT_EQ(unpacked->names.size(), expected.size());
        for (const auto& [name, content] : expected) EXPECT_EQ(game.read("into/" + name), content) << name;
        // Taken from the bytes as they were written, with no file read back.
        ASSERT_EQ(unpacked->digests.size(), unpacked->names.size());
        for (std::size_t i = 0; i < unpacked->names.size(); ++i) {
            const auto& content = expected.at(unpacked->names[i]);
            EXPECT_EQ(unpacked->digests[i].sha256, sha256_of(content)) << unpacked->names[i];
            EXPECT_EQ(unpacked->digests[i].size, content.size()) << unpacked->names[i];
        }
        EXPECT_EQ(control.progress().stage, JobStage::Unpacking);
        EXPECT_EQ(control.progress().done, 150u);
        EXPECT_EQ(control.progress().total, 150u);
    }
}

TEST(UnpackPackage, BrokenArchivesFailWithTheReadersDescription) {
    const auto good = ZipBuilder().stored("first.dll", "first").stored("c.txt", "hello world").build();
    const auto deflated = ZipBuilder().file("c.txt", std::string(4000, 'z') + "tail").build();
    struct Case {
        std::string what;
        std::string bytes;
        std::string error;
    };
    const Case cases[] = {
        {"no archive", "this is not a zip archive at all",
         "invalid package: invalid Zip archive: Not a zip archive"},
        {"no bytes", "", "invalid package: invalid Zip archive: Not a zip archive"},
        {"truncated", good.substr(0, good.size() - 10),
         "invalid package: invalid Zip archive: Not a zip archive"},
        {"encrypted", ZipBuilder().file("first.dll", "first").encrypted("secret.dll", "s").build(),
         "invalid package: unsupported Zip archive: No password provided"},
        {"unknown method", with_method(good, 7),
         "invalid package: unsupported Zip archive: Compression method not supported"},
        {"corrupt stored data", patched(good, "hello world", "hellO world"),
         "c.txt: invalid Zip archive: CRC error"},
        {"corrupt deflated data", damaged_first_entry(deflated), "c.txt: invalid Zip archive: "},
    };
    for (const auto& [what, bytes, error] : cases) {
        SCOPED_TRACE(what);
        TempFolder game;
        auto unpacked = unpack(bytes, game / "into");
        ASSERT_FALSE(unpacked);
        EXPECT_EQ(unpacked.error().substr(0, error.size()), error) << unpacked.error();
    }
}

// With several threads the failure reported is still the first one in archive order.
TEST(UnpackPackage, TheFirstBrokenEntryIsTheOneNamed) {
    ZipBuilder builder;
    for (int i = 0; i < 40; ++i) {
        const auto name = "file" + std::to_string(i) + ".txt";
        builder.stored(name, i == 9 || i == 30 ? "BROKEN-" + std::to_string(i) : "fine-" + std::to_string(i));
    }
    auto package = patched(patched(builder.build(), "BROKEN-9", "broken-9"), "BROKEN-30", "broken-30");
    for (unsigned threads : {1u, 2u, 4u}) {
        SCOPED_TRACE(threads);
        TempFolder game;
        auto unpacked = unpack(package, game / "into", threads);
        ASSERT_FALSE(unpacked);
        EXPECT_EQ(unpacked.error(), "file9.txt: invalid Zip archive: CRC error");
    }
}

TEST(UnpackPackage, ACancelStopsItSoon) {
    ZipBuilder builder;
    for (int i = 0; i < 400; ++i) builder.file("f" + std::to_string(i), std::string(20000, 'q'));
    const auto package = builder.build();
    TempFolder game;
    JobControl control;
    std::thread canceller([&] {
        while (control.progress().done < 3) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        control.cancel();
    });
    auto unpacked = unpack(package, game / "into", 2, &control);
    canceller.join();
    ASSERT_FALSE(unpacked);
    EXPECT_EQ(unpacked.error(), "Cancelled");
    EXPECT_LT(control.progress().done, 400u);
}

// Written by python3's zipfile streaming to an unseekable output, so each entry's sizes and CRC
// follow its data in a data descriptor: "BepInEx/plugins/A.dll" holding 10000 "a", "readme.txt" "hi".
const std::string kStreamedByAnotherTool(
    "\x50\x4b\x03\x04\x14\x00\x08\x00\x08\x00\xfa\x38\x8e\x5d\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
    "\x15\x00\x00\x00\x42\x65\x70\x49\x6e\x45\x78\x2f\x70\x6c\x75\x67\x69\x6e\x73\x2f\x41\x2e"
    "\x64\x6c\x6c\xed\xc1\x01\x0d\x00\x00\x00\xc2\xa0\xac\xef\x5f\xc2\x1c\x6e\x40\x01\x00\x00\x00\x00\x00\x00"
    "\x00\x00\xc0\xbf\x01\x50\x4b\x07\x08\x97\xd4\x7e\x46\x1c\x00\x00\x00\x10\x27\x00\x00\x50"
    "\x4b\x03\x04\x14\x00\x08\x00\x08\x00\xfa\x38\x8e\x5d\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x0a"
    "\x00\x00\x00\x72\x65\x61\x64\x6d\x65\x2e\x74\x78\x74\xcb\xc8\x04\x00\x50\x4b\x07\x08\xac"
    "\x2a\x93\xd8\x04\x00\x00\x00\x02\x00\x00\x00\x50\x4b\x01\x02\x14\x03\x14\x00\x08\x00\x08\x00\xfa\x38\x8e"
    "\x5d\x97\xd4\x7e\x46\x1c\x00\x00\x00\x10\x27\x00\x00\x15\x00\x00\x00\x00\x00\x00\x00\x00"
    "\x00\x00\x00\x80\x01\x00\x00\x00\x00\x42\x65\x70\x49\x6e\x45\x78\x2f\x70\x6c\x75\x67\x69\x6e\x73\x2f\x41"
    "\x2e\x64\x6c\x6c\x50\x4b\x01\x02\x14\x03\x14\x00\x08\x00\x08\x00\xfa\x38\x8e\x5d\xac\x2a"
    "\x93\xd8\x04\x00\x00\x00\x02\x00\x00\x00\x0a\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x80\x01\x5f\x00"
    "\x00\x00\x72\x65\x61\x64\x6d\x65\x2e\x74\x78\x74\x50\x4b\x05\x06\x00\x00\x00\x00\x02\x00"
    "\x02\x00\x7b\x00\x00\x00\x9b\x00\x00\x00\x00\x00",
    300);

TEST(UnpackPackage, ReadsArchivesWithDataDescriptors) {
    TempFolder game;
    auto unpacked = unpack(kStreamedByAnotherTool, game / "into");
    ASSERT_TRUE(unpacked) << unpacked.error();
    EXPECT_EQ(unpacked->names, (Names{"BepInEx/plugins/A.dll", "readme.txt"}));
    EXPECT_EQ(game.read("into/BepInEx/plugins/A.dll"), std::string(10000, 'a'));
    EXPECT_EQ(game.read("into/readme.txt"), "hi");
}

TEST(UnpackPackage, EntriesInTheWayOfEachOtherNameTheEntry) {
    struct Case {
        std::string what;
        std::vector<std::string> entries;
        std::string failing;
    };
    const Case cases[] = {
        {"file entry onto a folder entry", {"BepInEx/", "BepInEx"}, "BepInEx"},
        {"file entry onto another's folder", {"sub/a.dll", "sub"}, "sub"},
        {"file entry naming the top", {"first.dll", "a/.."}, "a/.."},
    };
    for (const auto& [what, entries, failing] : cases) {
        SCOPED_TRACE(what);
        ZipBuilder builder;
        for (const auto& entry : entries) {
            if (entry.ends_with('/')) {
                builder.folder(entry);
            } else {
                builder.file(entry, "x");
            }
        }
        TempFolder game;
        auto unpacked = unpack(builder.build(), game / "into");
        ASSERT_FALSE(unpacked);
        EXPECT_EQ(unpacked.error().rfind(failing + ": ", 0), 0u) << unpacked.error();
        EXPECT_NE(unpacked.error().find(" (os error "), std::string::npos) << unpacked.error();
    }
}

}  // namespace
}  // namespace vortelin
