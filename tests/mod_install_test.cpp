#include "mods/mod_job.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "mods/download.hpp"
#include "mods/installed_record.hpp"
#include "support/files.hpp"
#include "support/loopback_server.hpp"
#include "support/temp_folder.hpp"
#include "support/zip_builder.hpp"

namespace vortelin {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using testing::LoopbackServer;
using testing::read_whole_file;
using testing::TempFolder;
using testing::ZipBuilder;

std::string digest_of(const std::string& bytes) { return sha256_hex(Bytes(bytes.begin(), bytes.end())); }

// A community server handing out one mod package and one game package, both replaceable.
class InstallMod : public ::testing::Test {
protected:
    void SetUp() override {
        serve("/files/town.zip", mod_package);
        serve("/download/town", mod_package);
        serve("/games/2021.4.12.zip", game_package);
        server.start();
        folder = utf8_from_path(game / "chosen");
    }

    void serve(const std::string& path, std::shared_ptr<std::string> package) {
        server.server().Get(path, [package](const httplib::Request&, httplib::Response& response) {
            if (package->empty()) {
                response.status = 404;
                return;
            }
            response.set_content(*package, "application/zip");
        });
    }

    Outcome<std::vector<std::string>> install(const std::optional<CatalogGame>& with_game = std::nullopt,
                                              const std::optional<std::string>& token = std::nullopt) {
        return install_mod(server.base_url(), mod, with_game, folder, token);
    }

    std::vector<std::string> targets() const {
        std::vector<std::string> seen;
        for (const auto& request : server.requests()) seen.push_back(request.target);
        return seen;
    }

    LoopbackServer server;
    TempFolder game;
    std::string folder;
    std::shared_ptr<std::string> mod_package = std::make_shared<std::string>(
        ZipBuilder().folder("BepInEx/").file("BepInEx/plugins/Town.dll", "town").file("town.txt", "hi").build());
    std::shared_ptr<std::string> game_package = std::make_shared<std::string>(
        ZipBuilder().file("Among Us.exe", "exe").file("Among Us_Data/globalgamemanagers", "ggm").build());
    CatalogMod mod{.id = "town", .name = "Town Of Us", .version = "1.1", .file = "files/town.zip"};
    CatalogGame game_2021_4_12{.version = "2021.4.12", .file = "games/2021.4.12.zip"};
};

TEST_F(InstallMod, PackageComesFromTheFileOrFromDownloadWithTheToken) {
    ASSERT_TRUE(install());
    ASSERT_TRUE(install(std::nullopt, "abc%2F&x"));
    EXPECT_EQ(targets(), (std::vector<std::string>{"/files/town.zip", "/download/town?token=abc%2F&x"}));
}

TEST_F(InstallMod, RecordsTheFilesAndAReinstallReplacesTheList) {
    mod.sha256 = digest_of(*mod_package);
    auto files = install();
    ASSERT_TRUE(files) << files.error();
    EXPECT_EQ(*files, (std::vector<std::string>{"BepInEx/plugins/Town.dll", "town.txt"}));
    EXPECT_EQ(game.read("chosen/BepInEx/vortelin-installed.json"),
              "{\n  \"town\": [\n    \"BepInEx/plugins/Town.dll\",\n    \"town.txt\"\n  ]\n}");

    *mod_package = ZipBuilder().file("BepInEx/plugins/Town.dll", "town 2").build();
    mod.sha256 = digest_of(*mod_package);
    files = install();
    ASSERT_TRUE(files) << files.error();
    EXPECT_EQ(game.read("chosen/BepInEx/plugins/Town.dll"), "town 2");
    EXPECT_EQ(game.read("chosen/town.txt"), "hi");  // left on disk, no longer recorded
    EXPECT_EQ(read_installed_record(game / "chosen"), json({{"town", {"BepInEx/plugins/Town.dll"}}}));
}

TEST_F(InstallMod, APackageOfFoldersOnlyRecordsAnEmptyList) {
    *mod_package = ZipBuilder().folder("BepInEx/").folder("BepInEx/plugins/").build();
    auto files = install();
    ASSERT_TRUE(files) << files.error();
    EXPECT_TRUE(files->empty());
    EXPECT_EQ(game.read("chosen/BepInEx/vortelin-installed.json"), "{\n  \"town\": []\n}");
    EXPECT_EQ(installed_mod_ids(game / "chosen"), std::set<std::string>{"town"});
}

TEST_F(InstallMod, FailuresOfTheModPackage) {
    struct Case {
        std::string what;
        std::string package;
        std::string sha256;
        std::string error;
    };
    const auto good = *mod_package;
    const Case cases[] = {
        {"not published", "", "", "could not download Town Of Us: " + server.base_url() + "/files/town.zip: status code 404"},
        {"digest differs", good, digest_of(good + "x"), "Town Of Us failed the integrity check"},
        {"no archive", "<html>gateway</html>", "", "invalid package: invalid Zip archive: Not a zip archive"},
    };
    for (const auto& [what, package, sha256, error] : cases) {
        SCOPED_TRACE(what);
        *mod_package = package;
        mod.sha256 = sha256;
        auto files = install();
        ASSERT_FALSE(files);
        EXPECT_EQ(files.error(), error);
        EXPECT_FALSE(fs::exists(game / "chosen"));
    }
}

TEST_F(InstallMod, ARegisterThatCannotBeWrittenFailsAfterTheFiles) {
    *mod_package = ZipBuilder().file("town.txt", "hi").build();
    game.write("chosen/BepInEx", "a file where the folder belongs");
    auto files = install();
    ASSERT_FALSE(files);
    EXPECT_EQ(files.error().rfind("could not write the register: ", 0), 0u) << files.error();
    EXPECT_EQ(game.read("chosen/town.txt"), "hi");
}

TEST_F(InstallMod, WithAGameCopy) {
    game_2021_4_12.sha256 = digest_of(*game_package);
    for (int round = 0; round < 2; ++round) {  // the second install reuses the copy
        SCOPED_TRACE(round);
        auto files = install(game_2021_4_12);
        ASSERT_TRUE(files) << files.error();
        EXPECT_EQ(*files, (std::vector<std::string>{"Among Us.exe", "Among Us_Data/globalgamemanagers",
                                                    "BepInEx/plugins/Town.dll", "town.txt"}));
    }
    const auto copy = game / "chosen/2021.4.12-Town-Of-Us-1.1";
    EXPECT_EQ(read_whole_file(copy / "Among Us.exe"), "exe");
    EXPECT_EQ(read_installed_record(copy), json({{"town", {"BepInEx/plugins/Town.dll", "town.txt"}}}));
    EXPECT_FALSE(fs::exists(game / "chosen/BepInEx"));  // not recorded in the chosen folder
    EXPECT_EQ(targets(), (std::vector<std::string>{"/games/2021.4.12.zip", "/files/town.zip",
                                                   "/games/2021.4.12.zip", "/files/town.zip"}));
}

TEST_F(InstallMod, FailuresOfTheGameCopy) {
    const auto copy = game / "chosen/2021.4.12-Town-Of-Us-1.1";
    struct Case {
        std::string what;
        std::string package;
        std::string sha256;
        bool copy_is_a_file;
        std::string error;
    };
    const auto exe_in_a_subfolder = ZipBuilder().file("Among Us/Among Us.exe", "exe").build();
    const Case cases[] = {
        {"exe only in a subfolder", exe_in_a_subfolder, "", false,
         "Among Us 2021.4.12 package has no Among Us.exe"},
        {"exe is a folder", ZipBuilder().folder("Among Us.exe/").build(), "", false,
         "Among Us 2021.4.12 package has no Among Us.exe"},
        {"digest differs", *game_package, std::string(64, 'a'), false,
         "Among Us 2021.4.12 failed the integrity check"},
        {"not published", "", "", false,
         "could not download Among Us 2021.4.12: " + server.base_url() +
             "/games/2021.4.12.zip: status code 404"},
        {"copy folder blocked by a file", *game_package, "", true,
         utf8_from_path(fs::path(copy).make_preferred()) + ": "},
    };
    for (const auto& [what, package, sha256, copy_is_a_file, error] : cases) {
        SCOPED_TRACE(what);
        fs::remove_all(game / "chosen");
        if (copy_is_a_file) game.write("chosen/2021.4.12-Town-Of-Us-1.1", "file");
        *game_package = package;
        game_2021_4_12.sha256 = sha256;
        auto files = install(game_2021_4_12);
        ASSERT_FALSE(files);
        EXPECT_EQ(files.error().substr(0, error.size()), error) << files.error();
        EXPECT_FALSE(fs::exists(copy / "BepInEx"));  // the mod was never installed
    }
    // The copy and what its package unpacked stay after a failure.
    fs::remove_all(game / "chosen");
    *game_package = exe_in_a_subfolder;
    ASSERT_FALSE(install(game_2021_4_12));
    EXPECT_TRUE(fs::exists(copy / "Among Us/Among Us.exe"));
}

TEST(PackageFolderName, JoinsAndSanitizes) {
    EXPECT_EQ(package_folder_name("2021.4.12", "Town Of Us", "1.1"), "2021.4.12-Town-Of-Us-1.1");
    EXPECT_EQ(package_folder_name("2021.4.12", "../..", "a/b\\c:d"), "2021.4.12-..-..-a-b-c-d");
    EXPECT_EQ(package_folder_name("", "", ""), "--");
}

}  // namespace
}  // namespace vortelin
