#include "game/game_folder.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "support/files.hpp"
#include "support/temp_folder.hpp"

namespace vortelin {
namespace {

using testing::TempFolder;

std::optional<GameVersion> detect(std::string_view bytes) {
    return detect_game_version({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

// Filler that holds no "20", so only the text after it can be a version.
std::string padding(std::size_t size) {
    return std::string(size, 'a');
}

TEST(DetectGameVersion, FirstCandidateInTheFirst64KiB) {
    constexpr auto none = std::optional<GameVersion>();
    constexpr auto v3_5 = std::optional(GameVersion::V2021_3_5);
    constexpr auto v4_12 = std::optional(GameVersion::V2021_4_12);
    constexpr auto v4_14 = std::optional(GameVersion::V2021_4_14);
    struct Case {
        std::string label;
        std::string bytes;
        std::optional<GameVersion> expected;
    };
    const Case cases[] = {
        {"empty", "", none},
        {"shorter than 7 bytes", "20.1.2", none},
        {"run reaches the end of the file", "2021.4.12", none},
        {"ended by another byte", "2021.3.5x", v3_5},
        {"ended by a NUL byte", std::string("2021.4.14\0", 10), v4_14},
        {"byte before is not looked at", "x2021.4.12;", v4_12},
        {"ended by f is skipped", "2021.4.12f 2021.4.14 ", v4_14},
        {"third dot ends the run", "2021.4.12.7 ", v4_12},
        {"a following digit belongs to the run", "2021.3.50 ", none},
        {"first candidate unsupported", "20.1.2 2021.4.12 ", none},
        {"empty third part is no candidate", "2021.4. 2021.4.12 ", v4_12},
        {"empty second part is no candidate", "2021..4 2021.3.5 ", v3_5},
        {"one dot is no candidate", "2021.4 2021.4.14 ", v4_14},
        {"20 without dots is no candidate", "20 2021.3.5 ", v3_5},
        {"ending byte at the last offset of the window", padding(65526) + "2021.4.12 tail", v4_12},
        {"ending byte just past the window", padding(65527) + "2021.4.12 tail", none},
        {"whole file is the window", padding(65527) + "2021.4.12", none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(detect(c.bytes), c.expected);
    }
}

TEST(SupportedVersions, NamesAndPorts) {
    EXPECT_EQ(version_text(GameVersion::V2021_3_5), "2021.3.5");
    EXPECT_EQ(region_name(GameVersion::V2021_4_12), "Vortelin 2021.4.12");
    EXPECT_EQ(region_port(GameVersion::V2021_3_5), 22025);
    EXPECT_EQ(region_port(GameVersion::V2021_4_12), 22030);
    EXPECT_EQ(region_port(GameVersion::V2021_4_14), 22030);
}

constexpr std::string_view kAddress = "45.0.0.7";
constexpr std::string_view kInstalled412 = "Name = Vortelin 2021.4.12\nIP = 45.0.0.7\nPort = 22030\n";

// A game folder holding the exe and version text "2021.4.12".
void make_game(const TempFolder& folder) {
    folder.write("Among Us.exe", "MZ");
    folder.write("Among Us_Data/globalgamemanagers", "unity 2021.4.12 data");
}

TEST(CheckGameFolder, States) {
    constexpr auto none = std::optional<GameVersion>();
    constexpr auto v4_12 = std::optional(GameVersion::V2021_4_12);
    struct Case {
        std::string label;
        std::function<void(const TempFolder&)> prepare;
        GameCheck expected;
        std::optional<GameVersion> version;
    };
    const Case cases[] = {
        {"empty folder", [](auto&) {}, GameCheck::ExeMissing, none},
        {"exe is a folder, version still refreshed",
         [](auto& f) {
             f.make_folder("Among Us.exe");
             f.write("Among Us_Data/globalgamemanagers", "2021.4.12 ");
         },
         GameCheck::ExeMissing, v4_12},
        {"no version file", [](auto& f) { f.write("Among Us.exe", "MZ"); }, GameCheck::UnsupportedVersion,
         none},
        {"short version file",
         [](auto& f) {
             f.write("Among Us.exe", "MZ");
             f.write("Among Us_Data/globalgamemanagers", "2021.4");
         },
         GameCheck::UnsupportedVersion, none},
        {"version file is a folder",
         [](auto& f) {
             f.write("Among Us.exe", "MZ");
             f.make_folder("Among Us_Data/globalgamemanagers");
         },
         GameCheck::UnsupportedVersion, none},
        {"version only past the first 64 KiB",
         [](auto& f) {
             f.write("Among Us.exe", "MZ");
             f.write("Among Us_Data/globalgamemanagers", padding(70000) + "2021.4.12 ");
         },
         GameCheck::UnsupportedVersion, none},
        {"no BepInEx", make_game, GameCheck::BepInExMissing, v4_12},
        {"BepInEx without config",
         [](auto& f) {
             make_game(f);
             f.make_folder("BepInEx");
         },
         GameCheck::ReadyToInstall, v4_12},
        {"config without the region",
         [](auto& f) {
             make_game(f);
             f.write("BepInEx/config/daemon.unify.cfg", "[Region 1]\nName = custom region\n");
         },
         GameCheck::ReadyToInstall, v4_12},
        {"region lines in different sections",
         [](auto& f) {
             make_game(f);
             f.write("BepInEx/config/daemon.unify.cfg",
                     "[Region 1]\r\nPort = 22030\r\n[Region 2]\r\nName = Vortelin 2021.4.12\r\n"
                     "[Region 7]\r\nIP = 45.0.0.7");
         },
         GameCheck::RegionInstalled, v4_12},
        {"name of this version with the other port",
         [](auto& f) {
             make_game(f);
             f.write("BepInEx/config/daemon.unify.cfg",
                     "Name = Vortelin 2021.4.12\nIP = 45.0.0.7\nPort = 22025\n");
         },
         GameCheck::ReadyToInstall, v4_12},
        {"reactor config wins over the plain one",
         [](auto& f) {
             make_game(f);
             f.write("BepInEx/config/daemon.unify.reactor.cfg", kInstalled412);
             f.write("BepInEx/config/daemon.unify.cfg", "[Region 1]\n");
         },
         GameCheck::RegionInstalled, v4_12},
        {"plain config ignored beside a reactor config",
         [](auto& f) {
             make_game(f);
             f.write("BepInEx/config/daemon.unify.reactor.cfg", "[Region 1]\n");
             f.write("BepInEx/config/daemon.unify.cfg", kInstalled412);
         },
         GameCheck::ReadyToInstall, v4_12},
        {"reactor name taken by a folder",
         [](auto& f) {
             make_game(f);
             f.make_folder("BepInEx/config/daemon.unify.reactor.cfg");
             f.write("BepInEx/config/daemon.unify.cfg", kInstalled412);
         },
         GameCheck::RegionInstalled, v4_12},
        {"config not UTF-8 counts as absent",
         [](auto& f) {
             make_game(f);
             f.write("BepInEx/config/daemon.unify.cfg", std::string(kInstalled412) + "\xff\xfe");
         },
         GameCheck::ReadyToInstall, v4_12},
        {"config is a folder",
         [](auto& f) {
             make_game(f);
             f.make_folder("BepInEx/config/daemon.unify.cfg");
         },
         GameCheck::ReadyToInstall, v4_12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempFolder folder;
        c.prepare(folder);
        const auto result = check_game_folder(utf8_from_path(folder.path()), kAddress);
        EXPECT_EQ(result.check, c.expected);
        EXPECT_EQ(result.version, c.version);
    }
}

TEST(CheckGameFolder, UsesTheFolderTextTrimmedOfUnicodeWhiteSpace) {
    TempFolder folder;
    make_game(folder);
    folder.write("BepInEx/config/daemon.unify.cfg", kInstalled412);
    const auto text = "\xe3\x80\x80\t " + utf8_from_path(folder.path()) + " \xc2\xa0\n";
    EXPECT_EQ(check_game_folder(text, kAddress).check, GameCheck::RegionInstalled);
    EXPECT_EQ(region_config_path(text), folder / "BepInEx/config/daemon.unify.cfg");

    for (std::string_view blank : {"", "   ", "\t\xe3\x80\x80"}) {
        const auto result = check_game_folder(blank, kAddress);
        EXPECT_EQ(result.check, GameCheck::ExeMissing);
        EXPECT_FALSE(result.version);
    }
}

}  // namespace
}  // namespace vortelin
