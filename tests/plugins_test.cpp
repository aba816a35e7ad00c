#include "mods/plugins.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <stdexcept>

#include "net/download.hpp"
#include "support/loopback_server.hpp"
#include "support/temp_folder.hpp"

namespace vortelin {
namespace {

namespace fs = std::filesystem;
using testing::LoopbackServer;
using testing::read_whole_file;
using testing::TempFolder;

std::string digest_of(std::string_view text) {
    return sha256_hex(Bytes(text.begin(), text.end()));
}

// Plugins as a finished download would hand them over: staged in the game folder, waiting.
PluginDownload staged(const fs::path& game, const std::vector<std::pair<std::string, std::string>>& plugins) {
    auto staging = StagingFolder::create(game);
    if (!staging) throw std::runtime_error(staging.error());
    PluginDownload download{game, "2021.4.12", std::move(*staging), {}};
    for (const auto& [file, content] : plugins) {
        const auto path = download.staging.download("plugin-" + std::to_string(download.plugins.size()));
        std::ofstream(path, std::ios::binary) << content;
        download.plugins.push_back({file, path});
    }
    return download;
}

TEST(FetchPlugins, FollowsTheManifest) {
    struct Case {
        std::string what;
        std::string manifest;  // "$A" stands for the digest of a.dll's content
        std::string error;     // empty: success with expected
        std::vector<std::pair<std::string, std::string>> expected;
    };
    const std::vector<Case> cases = {
        {"matching entries in order, unchecked without a digest",
         R"({"plugins": [{"file": "a.dll", "versions": ["2021.4.12"], "sha256": "$A"},
                         {"file": "skip.dll", "versions": ["2021.3.5"]},
                         {"file": "b.dll", "versions": [7, "2021.4.12"], "sha256": 5, "extra": true}]})",
         "",
         {{"a.dll", "A"}, {"b.dll", "B"}}},
        {"duplicate names are both fetched",
         R"({"plugins": [{"file": "a.dll", "versions": ["2021.4.12"]}, {"file": "a.dll", "versions": ["2021.4.12"]}]})",
         "",
         {{"a.dll", "A"}, {"a.dll", "A"}}},
        {"entry without file after a match",
         R"({"plugins": [{"file": "a.dll", "versions": ["2021.4.12"]}, {"versions": ["2021.3.5"]}]})",
         "manifest entry without file",
         {}},
        {"file that is not a text",
         R"({"plugins": [{"file": 1, "versions": []}]})",
         "manifest entry without file",
         {}},
        {"entry that is not an object", R"({"plugins": ["a.dll"]})", "manifest entry without file", {}},
        {"no version matches",
         R"({"plugins": [{"file": "a.dll", "versions": []}, {"file": "b.dll"},
                         {"file": "b.dll", "versions": "2021.4.12"}, {"file": "b.dll", "versions": ["2021.4.12 "]}]})",
         "no plugins published for 2021.4.12",
         {}},
        {"empty list", R"({"plugins": []})", "no plugins published for 2021.4.12", {}},
        {"digest in upper case",
         R"({"plugins": [{"file": "a.dll", "versions": ["2021.4.12"], "sha256": "$UPPER"}]})",
         "a.dll failed the integrity check",
         {}},
        {"plugin not published",
         R"({"plugins": [{"file": "gone.dll", "versions": ["2021.4.12"]}]})",
         "could not download gone.dll: $BASE/gone.dll: status code 404",
         {}},
        {"no plugin list", R"({"plugins": {}})", "manifest has no plugin list", {}},
        {"not an object", R"([{"file": "a.dll"}])", "manifest has no plugin list", {}},
        {"no key", R"({"plugin": []})", "manifest has no plugin list", {}},
        {"not JSON", "<html>", "invalid manifest: expected value at line 1 column 1", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LoopbackServer server;
        auto manifest = c.manifest;
        auto upper = digest_of("A");
        for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        if (auto at = manifest.find("$A"); at != std::string::npos) manifest.replace(at, 2, digest_of("A"));
        if (auto at = manifest.find("$UPPER"); at != std::string::npos) manifest.replace(at, 6, upper);
        server.serve_text("/manifest.json", manifest);
        server.serve_bytes("/a.dll", "A");
        server.serve_bytes("/b.dll", "B");
        server.start();
        TempFolder game;
        JobControl control;
        auto plugins = fetch_plugins(server.base_url(), game.path(), "2021.4.12", control);
        if (c.error.empty()) {
            ASSERT_TRUE(plugins) << plugins.error();
            EXPECT_EQ(plugins->folder, game.path());
            EXPECT_EQ(plugins->version, "2021.4.12");
            std::vector<std::pair<std::string, std::string>> got;
            for (const auto& plugin : plugins->plugins)
                got.emplace_back(plugin.file, read_whole_file(plugin.staged));
            EXPECT_EQ(got, c.expected);
        } else {
            ASSERT_FALSE(plugins);
            auto error = c.error;
            if (auto at = error.find("$BASE"); at != std::string::npos)
                error.replace(at, 5, server.base_url());
            EXPECT_EQ(plugins.error(), error);
            // Nothing was written into the game folder; its staging folder goes (in the background).
            EXPECT_TRUE(testing::settles_empty(game.path()));
        }
    }
}

TEST(FetchPlugins, ServerNotReachable) {
    LoopbackServer server;
    server.serve_text("/manifest.json", "{}", "application/json", 500);
    server.start();
    TempFolder game;
    JobControl control;
    auto plugins = fetch_plugins(server.base_url(), game.path(), "2021.4.12", control);
    ASSERT_FALSE(plugins);
    EXPECT_EQ(plugins.error(),
              "server not reachable: " + server.base_url() + "/manifest.json: status code 500");
}

TEST(WritePlugins, WritesInsideThePluginsFolderOnly) {
    TempFolder root;
    const auto game = root.make_folder("game");
    root.write("game/BepInEx/plugins/a.dll", "old and longer");
    auto plugins = staged(game, {
                                    {"a.dll", "1"},
                                    {"../up.dll", "x"},
                                    {"..\\up.dll", "x"},
                                    {"/abs.dll", "x"},
                                    {"\\abs.dll", "x"},
                                    {"C:/drive.dll", "x"},
                                    {"c:drive.dll", "x"},
                                    {"sub/../b.dll", "x"},
                                    {std::string("n\0.dll", 6), "x"},
                                    {"a.dll", "2"},
                                    {"./c.dll", "3"},
                                });
    ASSERT_TRUE(write_plugins(plugins));
    std::set<std::string> everything;
    for (const auto& item : fs::recursive_directory_iterator(root.path())) {
        everything.insert(item.path().lexically_relative(root.path()).generic_string());
    }
    EXPECT_EQ(everything,
              (std::set<std::string>{"game", "game/BepInEx", "game/BepInEx/plugins",
                                     "game/BepInEx/plugins/a.dll", "game/BepInEx/plugins/c.dll"}));
    EXPECT_EQ(root.read("game/BepInEx/plugins/a.dll"), "2");  // the later one wins
}

// A failure puts back what was written before it: the plugins go in all together or not at all.
TEST(WritePlugins, AFailureLeavesThePluginsFolderAsItWas) {
    TempFolder game;
    game.make_folder("BepInEx/plugins/b.dll");
    game.write("BepInEx/plugins/a.dll", "old a");
    auto plugins = staged(game.path(), {{"a.dll", "a"}, {"b.dll", "b"}, {"c.dll", "c"}});
    auto written = write_plugins(plugins);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().rfind("could not write b.dll: ", 0), 0u) << written.error();
    EXPECT_EQ(game.read("BepInEx/plugins/a.dll"), "old a");
    EXPECT_FALSE(game.exists("BepInEx/plugins/c.dll"));
}

TEST(WritePlugins, PluginsFolderThatCannotBeCreated) {
    TempFolder game;
    game.write("BepInEx", "a file");
    auto plugins = staged(game.path(), {{"a.dll", "a"}});
    auto written = write_plugins(plugins);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().rfind("could not create plugins folder: ", 0), 0u) << written.error();
    EXPECT_NE(written.error().find(" (os error "), std::string::npos) << written.error();
}

}  // namespace
}  // namespace vortelin
