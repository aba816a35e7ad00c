#include "mods/mod_versions.hpp"

#include <gtest/gtest.h>

#include "mods/installed_record.hpp"
#include "support/temp_folder.hpp"

namespace vortelin {
namespace {

using testing::TempFolder;

constexpr std::string_view kVersions = "BepInEx/vortelin-versions.json";
constexpr std::string_view kRecord = "BepInEx/vortelin-installed.json";

TEST(ModVersions, RoundTripBesideTheRecord) {
    TempFolder game;
    game.write(kRecord, R"({"a": ["a.dll"]})");
    EXPECT_EQ(read_mod_versions(game.path()), ModVersions{});

    ASSERT_TRUE(remember_mod_version(game.path(), "b", "2.0"));
    ASSERT_TRUE(remember_mod_version(game.path(), "a", "1.0.0"));
    ASSERT_TRUE(remember_mod_version(game.path(), "Zo\xc3\xab \"q\"", "v3 \xc3\xa9"));
    EXPECT_EQ(game.read(kVersions),
              "{\n  \"Zo\xc3\xab \\\"q\\\"\": \"v3 \xc3\xa9\",\n  \"a\": \"1.0.0\",\n  \"b\": \"2.0\"\n}");
    ASSERT_TRUE(remember_mod_version(game.path(), "a", "1.1.0"));
    ASSERT_TRUE(forget_mod_version(game.path(), "b"));
    EXPECT_EQ(read_mod_versions(game.path()),
              (ModVersions{{"Zo\xc3\xab \"q\"", "v3 \xc3\xa9"}, {"a", "1.1.0"}}));

    // The installed record is another file and stays as it was; no temporary file is left.
    EXPECT_EQ(game.read(kRecord), R"({"a": ["a.dll"]})");
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(game / "BepInEx")) ++files;
    EXPECT_EQ(files, 2u);
}

TEST(ModVersions, ForgettingAnUnknownModWritesNothing) {
    TempFolder game;
    ASSERT_TRUE(forget_mod_version(game.path(), "a"));
    EXPECT_FALSE(game.exists("BepInEx"));
}

TEST(ModVersions, AnythingUnreadableIsNoVersions) {
    for (const std::string content :
         {"", "not json", "{\"a\": \"1.0\"", "[\"a\", \"1.0\"]", "\xff\xfe{}", "\"1.0\""}) {
        SCOPED_TRACE(content);
        TempFolder game;
        game.write(kVersions, content);
        EXPECT_EQ(read_mod_versions(game.path()), ModVersions{});
        // The next install still remembers its version.
        ASSERT_TRUE(remember_mod_version(game.path(), "m", "2.0"));
        EXPECT_EQ(read_mod_versions(game.path()), (ModVersions{{"m", "2.0"}}));
    }
    TempFolder mixed;
    mixed.write(kVersions, R"({"a": "1.0", "b": 2, "c": null, "d": ["1"], "e": ""})");
    EXPECT_EQ(read_mod_versions(mixed.path()), (ModVersions{{"a", "1.0"}, {"e", ""}}));
    TempFolder folder_in_its_place;
    folder_in_its_place.make_folder(kVersions);
    EXPECT_EQ(read_mod_versions(folder_in_its_place.path()), ModVersions{});
}

TEST(ModVersions, WriteFailuresAreReportedNotThrown) {
    TempFolder bepinex_is_a_file;
    bepinex_is_a_file.write("BepInEx", "not a folder");
    TempFolder versions_is_a_folder;
    versions_is_a_folder.make_folder(kVersions);
    for (const auto* game : {&bepinex_is_a_file, &versions_is_a_folder}) {
        const auto written = remember_mod_version(game->path(), "m", "1.0");
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error().rfind("could not write the mod versions: ", 0), 0u) << written.error();
    }
    EXPECT_EQ(bepinex_is_a_file.read("BepInEx"), "not a folder");
}

TEST(ModUpdate, OfferedOnlyWhenTheRememberedVersionDiffers) {
    const ModVersions remembered = {{"old", "1.0.0"}, {"same", "2.0"}, {"blank", ""}};
    const auto mod = [](std::string id, std::string version) {
        CatalogMod m;
        m.id = std::move(id);
        m.version = std::move(version);
        return m;
    };
    struct Case {
        CatalogMod mod;
        bool installed;
        std::optional<std::string> old_version;
    };
    const Case cases[] = {
        {mod("old", "1.1.0"), true, "1.0.0"},
        {mod("old", "0.9.0"), true, "1.0.0"},  // a different version, even an older one
        {mod("old", "1.0.0"), true, std::nullopt},
        {mod("old", "1.0.0 "), true, "1.0.0"},       // the catalog's text as it is
        {mod("old", "1.1.0"), false, std::nullopt},  // removed by now
        {mod("same", "2.0"), true, std::nullopt},
        {mod("unknown", "3.0"), true, std::nullopt},  // installed before versions were remembered
        {mod("blank", "3.0"), true, std::nullopt},
        {mod("old", ""), true, std::nullopt},  // the catalog names no version
    };
    for (const auto& [catalog_mod, installed, old_version] : cases) {
        SCOPED_TRACE(catalog_mod.id + " " + catalog_mod.version + (installed ? " installed" : ""));
        EXPECT_EQ(outdated_version(catalog_mod, installed, remembered), old_version);
    }
}

}  // namespace
}  // namespace vortelin
