#include "app/game_check_look.hpp"

#include <gtest/gtest.h>

namespace vortelin {
namespace {

TEST(GameCheckLook, StateLineAndStatusTexts) {
    struct Case {
        GameCheck check;
        std::string_view text;
        Rgb colour;
        std::optional<std::string_view> status;
    };
    const Case cases[] = {
        {GameCheck::NotChecked, "Not checked yet", {147, 164, 188}, std::nullopt},
        {GameCheck::ExeMissing,
         "Among Us.exe not found",
         {248, 113, 113},
         "Among Us.exe not found in this folder"},
        {GameCheck::UnsupportedVersion,
         "Unsupported Among Us version",
         {248, 113, 113},
         "This Among Us version is not supported"},
        {GameCheck::BepInExMissing,
         "BepInEx not found",
         {248, 113, 113},
         "BepInEx not found - install the mod loader first"},
        {GameCheck::ReadyToInstall, "Ready to install", {56, 189, 248}, std::nullopt},
        {GameCheck::RegionInstalled, "Region installed", {52, 211, 153}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(state_look(c.check).text, c.text);
        EXPECT_EQ(state_look(c.check).colour, c.colour);
        EXPECT_EQ(check_status_message(c.check), c.status);
    }
}

TEST(GameCheckLook, ModsTabShowsTheVersionOnceTheGameIsFound) {
    struct Case {
        GameCheck check;
        std::optional<GameVersion> version;
        std::string_view text;
        Rgb colour;
    };
    const Case cases[] = {
        {GameCheck::NotChecked, GameVersion::V2021_4_12, "Not checked yet", {147, 164, 188}},
        {GameCheck::ExeMissing, GameVersion::V2021_4_12, "Among Us.exe not found here", {248, 113, 113}},
        {GameCheck::UnsupportedVersion, std::nullopt, "Unsupported Among Us version", {248, 113, 113}},
        {GameCheck::BepInExMissing, GameVersion::V2021_3_5, "2021.3.5", {52, 211, 153}},
        {GameCheck::ReadyToInstall, GameVersion::V2021_4_12, "2021.4.12", {52, 211, 153}},
        {GameCheck::RegionInstalled, GameVersion::V2021_4_14, "2021.4.14", {52, 211, 153}},
        {GameCheck::RegionInstalled, std::nullopt, "Not checked yet", {147, 164, 188}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(mods_state_look(c.check, c.version).text, c.text);
        EXPECT_EQ(mods_state_look(c.check, c.version).colour, c.colour);
    }
}

}  // namespace
}  // namespace vortelin
