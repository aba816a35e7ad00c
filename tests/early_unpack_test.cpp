// Entries unpacked while their package is still arriving, and the unpack after the package's check
// that takes them only when the central directory says the same.
#include "archive/early_unpack.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "support/sha256.hpp"
#include "support/temp_folder.hpp"
#include "support/zip_builder.hpp"

namespace vortelin {
namespace {

namespace fs = std::filesystem;
using testing::patched;
using testing::read_whole_file;
using testing::TempFolder;
using testing::ZipBuilder;

std::string sha256_of(std::string_view text) {
    return sha256_hex({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

// The package as a download writes it: appended up to its first `arrived` bytes, then told to the
// early unpack.
void arrive(EarlyUnpack& early, const fs::path& file, const std::string& package, std::size_t arrived) {
    const auto held = fs::exists(file) ? fs::file_size(file) : 0;
    std::ofstream(file, std::ios::binary | std::ios::app) << package.substr(held, arrived - held);
    early.written(file, arrived, package.size());
}

// Each file's name and the digest of what it holds, checked against the digest it reports.
std::map<std::string, std::string> contents(const std::vector<EarlyFile>& files) {
    std::map<std::string, std::string> found;
    for (const auto& file : files) {
        const auto bytes = read_whole_file(file.file);
        EXPECT_EQ(file.digest.sha256, sha256_of(bytes)) << file.name;
        EXPECT_EQ(file.digest.size, bytes.size()) << file.name;
        found[file.name] = sha256_of(bytes);
    }
    return found;
}

const std::string kBig(300000, 'b');  // more than one piece of the inflater

std::string package() {
    return ZipBuilder()
        .file("BepInEx/plugins/Town.dll", kBig)
        .stored("readme.txt", "stored as it is")
        .folder("BepInEx/config/")
        .file("empty.txt", "")
        .encrypted("secret.txt", "behind a password")
        .file("town.txt", "last")
        .build();
}

TEST(EarlyUnpack, UnpacksEachEntryOnceItsBytesHaveArrived) {
    TempFolder game;
    const auto bytes = package();
    const auto file = game / "package.zip";
    EarlyUnpack early(game / "early", nullptr);
    // Piece by piece, as a download brings it; folders and encrypted entries are left to the unpack.
    for (std::size_t arrived = 0; arrived < bytes.size(); arrived += 1000)
        arrive(early, file, bytes, arrived);
    arrive(early, file, bytes, bytes.size());
    const std::map<std::string, std::string> expected{{"BepInEx/plugins/Town.dll", sha256_of(kBig)},
                                                      {"readme.txt", sha256_of("stored as it is")},
                                                      {"empty.txt", sha256_of("")},
                                                      {"town.txt", sha256_of("last")}};
    EXPECT_EQ(contents(early.finish()), expected);
}

TEST(EarlyUnpack, GivesUpWhatADownloadThatStartsOverMayHaveChanged) {
    TempFolder game;
    const auto bytes = package();
    struct Case {
        std::string what;
        fs::path second_file;
        std::size_t second_size;
    };
    for (const auto& [what, second_file, second_size] :
         {Case{"started over", game / "package.zip", 10},
          Case{"another file", game / "other.zip", bytes.size()}}) {
        SCOPED_TRACE(what);
        EarlyUnpack early(game / ("early-" + std::to_string(second_size)), nullptr);
        arrive(early, game / "package.zip", bytes, bytes.size());
        early.written(second_file, second_size, bytes.size());
        EXPECT_TRUE(early.finish().empty());
    }
}

TEST(EarlyUnpack, ACancelLeavesTheRest) {
    TempFolder game;
    const auto bytes = package();
    JobControl control;
    control.cancel();
    EarlyUnpack early(game / "early", &control);
    arrive(early, game / "package.zip", bytes, bytes.size());
    EXPECT_TRUE(early.finish().empty());
}

// The unpack after the check moves an early file into place only where the central directory names
// the same entry; a file that differs in anything is unpacked from the archive as before.
TEST(EarlyUnpack, TheUnpackTakesOnlyFilesThatMatchTheCentralDirectory) {
    TempFolder game;
    // Two entries of one name: the archive writer refuses them, so the second is renamed after.
    const auto bytes = patched(ZipBuilder()
                                   .file("same.txt", "from the archive")
                                   .file("other-crc.txt", "from the archive")
                                   .file("twice.txt", "first")
                                   .file("twicf.txt", "second")
                                   .build(),
                               "twicf.txt", "twice.txt");
    const auto file = game / "package.zip";
    std::ofstream(file, std::ios::binary) << bytes;
    // What a correct early unpack made of the archive, then with each file's bytes changed, so the
    // result shows which were taken.
    EarlyUnpack early(game / "early", nullptr);
    early.written(file, bytes.size(), bytes.size());
    auto files = early.finish();
    ASSERT_EQ(files.size(), 2u);  // "twice.txt" is in two local headers
    for (auto& early_file : files) {
        std::ofstream(early_file.file, std::ios::binary) << "taken early";
        early_file.digest.sha256 = sha256_of("taken early");
        if (early_file.name == "other-crc.txt") ++early_file.crc;
    }
    // "twice.txt" too, as if one local header had carried it: two entries land on it, so not taken.
    files.push_back(EarlyFile{"twice.txt", files[0].method, files[0].crc, files[0].compressed_size,
                              files[0].file, files[0].digest});
    auto unpacked = unpack_package(file, game / "into", "Mod", nullptr, 2, files);
    ASSERT_TRUE(unpacked) << unpacked.error();
    EXPECT_EQ(game.read("into/same.txt"), "taken early");
    EXPECT_EQ(game.read("into/other-crc.txt"), "from the archive");
    EXPECT_EQ(game.read("into/twice.txt"), "second");
    ASSERT_EQ(unpacked->digests.size(), 4u);
    EXPECT_EQ(unpacked->digests[0].sha256, sha256_of("taken early"));
    EXPECT_EQ(unpacked->digests[1].sha256, sha256_of("from the archive"));
}

}  // namespace
}  // namespace vortelin
