// "Play without mods": the loader's own switch or its entry DLL renamed aside, for both loader
// generations, safe against a cut-off, and kept off by installs.
#include "mods/loader_switch.hpp"

#include <gtest/gtest.h>

#include <map>

#include "app/launcher_app.hpp"
#include "mods/mod_job.hpp"
#include "mods/plugins.hpp"
#include "support/fake_services.hpp"
#include "support/files.hpp"
#include "support/loader_layouts.hpp"
#include "support/loopback_server.hpp"
#include "support/temp_folder.hpp"
#include "support/test_bytes.hpp"
#include "support/zip_builder.hpp"

namespace vortelin {
namespace {

namespace fs = std::filesystem;
using testing::Loader;
using testing::loader_layouts;
using testing::LoopbackServer;
using testing::read_whole_file;
using testing::TempFolder;
using testing::write_game_with_loader;
using testing::ZipBuilder;

using FolderState = std::map<std::string, std::string>;  // relative path -> content

FolderState state_of(const fs::path& folder) {
    FolderState state;
    for (const auto& item : fs::recursive_directory_iterator(folder)) {
        if (item.is_directory()) continue;
        state[item.path().lexically_relative(folder).generic_string()] = read_whole_file(item.path());
    }
    return state;
}

std::string with_value(std::string text, std::string_view from, std::string_view to) {
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

TEST(ConfigSwitch, IsFoundOnlyInTheDoorstopSections) {
    struct Case {
        std::string what;
        std::string text;
        std::optional<bool> enabled;  // none: no switch found
    };
    const Case cases[] = {
        {"Doorstop 4", std::string(testing::kDoorstop4Config), true},
        {"Doorstop 3", std::string(testing::kDoorstop3Config), true},
        {"switched off, other case", "[general]\nEnabled = false\n", false},
        {"spaces and tabs", "  [ UnityDoorstop ]  \n\t enabled\t=\ttrue \n", true},
        {"another section", "[UnityMono]\nenabled=true\n[General]\ntarget_assembly=x\n", std::nullopt},
        {"a key that only ends in enabled", "[General]\ndebug_enabled=true\n", std::nullopt},
        {"commented out", "[General]\n# enabled=true\n; enabled=true\n", std::nullopt},
        {"before any section", "enabled=true\n[General]\n", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto found = find_config_switch(c.text);
        ASSERT_EQ(found.has_value(), c.enabled.has_value());
        if (!found) continue;
        EXPECT_EQ(found->enabled, *c.enabled);
        // Only the value changes: comments, spacing and line ends stay byte for byte.
        const auto off = with_config_switch(c.text, *found, false);
        const auto back = with_config_switch(off, *find_config_switch(off), *c.enabled);
        EXPECT_EQ(back, c.text);
        EXPECT_FALSE(find_config_switch(off)->enabled);
    }
}

TEST(LoaderSwitch, OffAndOnAgainTouchesOnlyTheSwitchForEachLoader) {
    for (const auto& layout : loader_layouts()) {
        SCOPED_TRACE(layout.name);
        TempFolder game;
        write_game_with_loader(game, layout.loader);
        const auto before = state_of(game.path());
        ASSERT_TRUE(read_loader_state(game.path()).runs);

        ASSERT_TRUE(switch_mods_off(game.path()));
        const auto state = read_loader_state(game.path());
        EXPECT_TRUE(state.mods_off());
        EXPECT_FALSE(state.runs);
        auto expected = before;
        expected["BepInEx/vortelin-mods-off.json"] = game.read("BepInEx/vortelin-mods-off.json");
        if (layout.switch_file == "doorstop_config.ini") {
            expected["doorstop_config.ini"] =
                layout.loader == Loader::Doorstop4
                    ? with_value(before.at("doorstop_config.ini"), "enabled=true", "enabled=false")
                    : with_value(before.at("doorstop_config.ini"), "enabled = true", "enabled = false");
        } else {
            expected.erase(layout.switch_file);
            expected[layout.switch_file + ".vortelin-off"] = before.at(layout.switch_file);
        }
        // The mods' files and the record are as they were.
        EXPECT_EQ(state_of(game.path()), expected);
        // Switching off twice changes nothing.
        ASSERT_TRUE(switch_mods_off(game.path()));
        EXPECT_EQ(state_of(game.path()), expected);

        ASSERT_TRUE(switch_mods_on(game.path()));
        EXPECT_EQ(state_of(game.path()), before);
        EXPECT_TRUE(read_loader_state(game.path()).runs);
        ASSERT_TRUE(switch_mods_on(game.path()));
        EXPECT_EQ(state_of(game.path()), before);
    }
}

TEST(LoaderSwitch, AFolderWithoutALoaderSaysSo) {
    TempFolder game;
    game.write("BepInEx/plugins/a.dll", "a");
    game.write("doorstop_config.ini", "[General]\ntarget_assembly=x\n");
    const auto switched = switch_mods_off(game.path());
    ASSERT_FALSE(switched);
    EXPECT_EQ(switched.error(), "no mod loader found to switch off");
    EXPECT_FALSE(game.exists("BepInEx/vortelin-mods-off.json"));
}

// Each step of a switch is one whole write or one rename: cut off between the note and the switch
// (switching off) or between the switch and the note's removal (switching on), the folder holds the
// note and a loader that runs. The next start, checking the folder, switches the loader off.
TEST(LoaderSwitch, ASwitchCutOffHalfWayIsSettledByTheNextStart) {
    for (const auto& layout : loader_layouts()) {
        SCOPED_TRACE(layout.name);
        TempFolder game;
        TempFolder config;
        write_game_with_loader(game, layout.loader);
        const auto original = game.read(layout.switch_file);
        ASSERT_TRUE(switch_mods_off(game.path()));
        // The switch as it was: what a cut-off leaves.
        fs::remove(game / (layout.switch_file + ".vortelin-off"));
        game.write(layout.switch_file, original);
        ASSERT_TRUE(read_loader_state(game.path()).needs_settling());

        auto services = testing::fake_services(config.path());
        save_settings(services.config_folder, utf8_from_path(game.path()));
        LauncherApp app(std::move(services));
        testing::finish_tasks(app);
        EXPECT_EQ(app.folder().current_check(), GameCheck::ReadyToInstall);
        EXPECT_TRUE(app.mods().shows_mods_off());
        EXPECT_FALSE(read_loader_state(game.path()).runs);
        EXPECT_EQ(app.mods().mods_toggle().text, "Play with mods");
    }
}

// A mod package that brings the loader anew (its config switched on, its DLL) while the mods are
// off: the install asks nothing, and they stay off; switched on, the new loader runs.
TEST(LoaderSwitch, AnInstallWhileOffLeavesItOff) {
    const auto package = ZipBuilder()
                             .file("winhttp.dll", "new doorstop")
                             .file("doorstop_config.ini", std::string(testing::kDoorstop4Config))
                             .file("BepInEx/plugins/Sheriff.dll", "sheriff")
                             .build();
    LoopbackServer server;
    server.serve_bytes("/files/sheriff.zip", package);
    server.start();
    for (const auto& layout : loader_layouts()) {
        SCOPED_TRACE(layout.name);
        TempFolder game;
        write_game_with_loader(game, layout.loader);
        ASSERT_TRUE(switch_mods_off(game.path()));

        const CatalogMod mod{
            .id = "sheriff", .name = "Sheriff", .version = "1.0", .file = "files/sheriff.zip"};
        JobControl control;
        auto installed =
            install_mod(server.base_url(), ModJob{mod, std::nullopt, utf8_from_path(game.path())}, control);
        ASSERT_TRUE(installed) << installed.error();
        EXPECT_EQ(game.read("BepInEx/plugins/Sheriff.dll"), "sheriff");
        const auto state = read_loader_state(game.path());
        EXPECT_TRUE(state.mods_off());
        EXPECT_FALSE(state.runs);

        ASSERT_TRUE(switch_mods_on(game.path()));
        EXPECT_TRUE(read_loader_state(game.path()).runs);
        EXPECT_EQ(game.read("winhttp.dll"), "new doorstop");
    }
}

TEST(LoaderSwitch, ARegionInstallWhileOffLeavesItOff) {
    LoopbackServer server;
    server.serve_text("/manifest.json",
                      R"({"plugins": [{"file": "Reactor.dll", "versions": ["2021.4.12"]}]})");
    server.serve_bytes("/Reactor.dll", "reactor");
    server.start();
    for (const auto& layout : loader_layouts()) {
        SCOPED_TRACE(layout.name);
        TempFolder game;
        write_game_with_loader(game, layout.loader);
        ASSERT_TRUE(switch_mods_off(game.path()));
        const auto off = state_of(game.path());
        JobControl control;
        auto plugins = fetch_plugins(server.base_url(), game.path(), "2021.4.12", control);
        ASSERT_TRUE(plugins) << plugins.error();
        ASSERT_TRUE(write_plugins(*plugins));
        plugins->lock.reset();
        EXPECT_EQ(game.read("BepInEx/plugins/Reactor.dll"), "reactor");
        auto expected = off;
        expected["BepInEx/plugins/Reactor.dll"] = "reactor";
        ASSERT_TRUE(testing::staging_settles(game.path()));
        EXPECT_EQ(state_of(game.path()), expected);
    }
}

}  // namespace
}  // namespace vortelin
