#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "mods/installed_record.hpp"
#include "mods/mod_job.hpp"
#include "mods/mod_versions.hpp"
#include "net/download.hpp"
#include "support/files.hpp"
#include "support/loopback_server.hpp"
#include "support/small_disk.hpp"
#include "support/temp_folder.hpp"
#include "support/zip_builder.hpp"

namespace vortelin {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using testing::LoopbackServer;
using testing::patched;
using testing::read_whole_file;
using testing::TempFolder;
using testing::ZipBuilder;

std::string digest_of(const std::string& bytes) {
    return sha256_hex(Bytes(bytes.begin(), bytes.end()));
}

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
                                              const std::optional<std::string>& token = std::nullopt,
                                              std::function<void(JobControl&)> at_each_stage = {}) {
        std::shared_ptr<JobControl> control;
        control = std::make_shared<JobControl>([&] {
            if (at_each_stage) at_each_stage(*control);
        });
        auto installed =
            install_mod(server.base_url(), ModJob{mod, with_game, folder, token, false}, *control);
        if (!installed) return Failure(std::move(installed.error()));
        return std::move(installed->files);
    }

    // Every file below the chosen folder with its content, to show that a failed job changed nothing.
    std::map<std::string, std::string> snapshot() const {
        std::map<std::string, std::string> files;
        if (!fs::exists(game / "chosen")) return files;
        EXPECT_TRUE(testing::staging_settles(game / "chosen"));
        for (const auto& item : fs::recursive_directory_iterator(game / "chosen")) {
            const auto relative = item.path().lexically_relative(game / "chosen").generic_string();
            files[relative] = item.is_directory() ? "/" : read_whole_file(item.path());
        }
        return files;
    }

    std::vector<std::string> targets() const {
        std::vector<std::string> seen;
        for (const auto& request : server.requests()) seen.push_back(request.target);
        return seen;
    }

    LoopbackServer server;
    TempFolder game;
    std::string folder;
    std::shared_ptr<std::string> mod_package =
        std::make_shared<std::string>(ZipBuilder()
                                          .folder("BepInEx/")
                                          .file("BepInEx/plugins/Town.dll", "town")
                                          .file("town.txt", "hi")
                                          .build());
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

TEST_F(InstallMod, FailuresOfTheModPackage) {
    struct Case {
        std::string what;
        std::string package;
        std::string sha256;
        std::string error;
    };
    const auto good = *mod_package;
    const Case cases[] = {
        {"not published", "", "",
         "could not download Town Of Us: " + server.base_url() + "/files/town.zip: status code 404"},
        {"digest differs", good, digest_of(good + "x"), "Town Of Us failed the integrity check"},
        {"no archive", "<html>gateway</html>", "", "invalid package: invalid Zip archive: Not a zip archive"},
        // Installed, it would show as a mod that no removal could take away.
        {"only folders", ZipBuilder().folder("BepInEx/").folder("BepInEx/plugins/").build(), "",
         "invalid package: Town Of Us holds no file to install"},
        {"only unsafe entries", ZipBuilder().file("../Town.dll", "x").file("C:/Town.dll", "x").build(), "",
         "invalid package: Town Of Us holds no file to install"},
        {"no entries", ZipBuilder().build(), "", "invalid package: Town Of Us holds no file to install"},
        {"an entry larger than it says",
         testing::with_declared_size(
             ZipBuilder().file("BepInEx/plugins/Town.dll", std::string(1 << 20, '\0')).build(), 1024),
         "", "invalid package: BepInEx/plugins/Town.dll is larger than it says"},
    };
    for (const auto& [what, package, sha256, error] : cases) {
        SCOPED_TRACE(what);
        *mod_package = package;
        mod.sha256 = sha256;
        auto files = install();
        ASSERT_FALSE(files);
        EXPECT_EQ(files.error(), error);
        EXPECT_TRUE(testing::settle());
        EXPECT_FALSE(fs::exists(game / "chosen"));
    }
}

TEST_F(InstallMod, ARegisterThatCannotBeWrittenPutsTheFilesBack) {
    *mod_package = ZipBuilder().file("town.txt", "hi").file("keep.txt", "new").build();
    game.write("chosen/BepInEx", "a file where the folder belongs");
    game.write("chosen/keep.txt", "old");
    const auto before = snapshot();
    auto files = install();
    ASSERT_FALSE(files);
    EXPECT_EQ(files.error().rfind("could not write the register: ", 0), 0u) << files.error();
    EXPECT_EQ(snapshot(), before);
}

// A register that is JSON but no object could not hold the mod: its files would stay where no
// removal finds them. The install fails and puts everything back.
TEST_F(InstallMod, ARegisterThatIsNoObjectPutsTheFilesBack) {
    *mod_package = ZipBuilder().file("town.txt", "hi").file("keep.txt", "new").build();
    game.write("chosen/BepInEx/vortelin-installed.json", "[]");
    game.write("chosen/keep.txt", "old");
    const auto before = snapshot();
    auto files = install();
    ASSERT_FALSE(files);
    EXPECT_EQ(files.error(),
              "could not write the register: " + utf8_from_path(installed_record_path(game / "chosen")) +
                  ": it holds JSON that is not an object");
    EXPECT_EQ(snapshot(), before);
}

// An update takes away what the old version had and the new one does not, unless another mod
// claims it (spelled however); a failed update puts those files back with everything else.
TEST_F(InstallMod, AnUpdateTakesAwayTheOldVersionsOwnFiles) {
    *mod_package = ZipBuilder()
                       .file("BepInEx/plugins/Town.dll", "town 1")
                       .file("BepInEx/plugins/TownOld.dll", "old")
                       .file("BepInEx/plugins/Shared.dll", "shared")
                       .file("town.txt", "hi")
                       .build();
    ASSERT_TRUE(install());
    auto record = read_installed_record(game / "chosen");
    record["other"] = {"BepInEx\\plugins\\.\\Shared.dll"};
    ASSERT_TRUE(write_installed_record(game / "chosen", record));
    game.write("chosen/other.txt", "a file where the new version wants a folder");

    const auto update = [&] {
        auto control = std::make_shared<JobControl>();
        ModJob job{mod, std::nullopt, folder, std::nullopt, false};
        job.update = true;
        return install_mod(server.base_url(), job, *control);
    };
    const auto before = snapshot();
    *mod_package = ZipBuilder().file("BepInEx/plugins/Town.dll", "town 2").file("other.txt/x", "y").build();
    auto failed = update();
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().rfind("other.txt/x: ", 0), 0u) << failed.error();
    EXPECT_EQ(snapshot(), before);

    *mod_package = ZipBuilder().file("BepInEx/plugins/Town.dll", "town 2").file("town.txt", "hi 2").build();
    mod.version = "1.2";
    auto updated = update();
    ASSERT_TRUE(updated) << updated.error();
    EXPECT_EQ(updated->updated_to, "1.2");
    EXPECT_EQ(game.read("chosen/BepInEx/plugins/Town.dll"), "town 2");
    EXPECT_FALSE(game.exists("chosen/BepInEx/plugins/TownOld.dll"));
    EXPECT_EQ(game.read("chosen/BepInEx/plugins/Shared.dll"), "shared");  // the other mod's
    EXPECT_EQ(read_installed_record(game / "chosen"),
              json({{"town", {"BepInEx/plugins/Town.dll", "town.txt"}}, {"other", record["other"]}}));
    EXPECT_EQ(read_mod_versions(game / "chosen"), (ModVersions{{"town", "1.2"}}));
    EXPECT_TRUE(testing::staging_settles(game / "chosen"));
}

// A failed or cancelled job leaves the folder exactly as it was: the files it would have
// replaced are untouched, and nothing of its own is left, not even the staging folder.
TEST_F(InstallMod, AFailedReinstallLeavesTheOldVersion) {
    ASSERT_TRUE(install());
    game.write("chosen/other.txt", "the player's own file");
    const auto before = snapshot();

    struct Case {
        std::string what;
        std::string package;
        std::string error_start;
    };
    const auto many = [] {
        ZipBuilder builder;
        for (int i = 0; i < 50; ++i) builder.file("BepInEx/plugins/Town.dll" + std::to_string(i), "x");
        return builder.file("town.txt", "v2").file("BepInEx/plugins/Town.dll/", "").build();
    };
    const Case cases[] = {
        {"broken entry",
         patched(ZipBuilder().file("town.txt", "v2").stored("b.txt", "broken").build(), "broken", "BROKEN"),
         "b.txt: invalid Zip archive: CRC error"},
        {"a folder where the package has a file",
         ZipBuilder().file("town.txt", "v2").file("other.txt/x", "y").build(), "other.txt/x: "},
        {"a package whose file stands where its folder goes", many(), "BepInEx/plugins/Town.dll: "},
    };
    for (const auto& [what, package, error_start] : cases) {
        SCOPED_TRACE(what);
        *mod_package = package;
        auto files = install();
        ASSERT_FALSE(files);
        EXPECT_EQ(files.error().rfind(error_start, 0), 0u) << files.error();
        EXPECT_EQ(snapshot(), before);
    }
}

TEST_F(InstallMod, ACancelInAnyStageLeavesNothing) {
    *mod_package = ZipBuilder().file("BepInEx/plugins/Town.dll", "town").file("town.txt", "hi").build();
    game.write("chosen/town.txt", "the old one");
    const auto before = snapshot();
    // Up to the plan of the move step nothing in the folder has changed.
    const std::pair<JobStage, std::string> stages[] = {{JobStage::Downloading, "Town Of Us"},
                                                       {JobStage::Verifying, "Town Of Us"},
                                                       {JobStage::Unpacking, "Town Of Us"},
                                                       {JobStage::Flushing, "Town Of Us"},
                                                       {JobStage::Moving, "plan"}};
    for (const auto& [stage, subject] : stages) {
        SCOPED_TRACE(static_cast<int>(stage));
        auto files = install(std::nullopt, std::nullopt, [stage, subject](JobControl& control) {
            const auto progress = control.progress();
            if (progress.stage == stage && progress.subject == subject) control.cancel();
        });
        ASSERT_FALSE(files);
        EXPECT_EQ(files.error(), "Cancelled");
        EXPECT_EQ(snapshot(), before);
    }
    // Once the files move into place the job goes to its end: a cancel then would leave half of it.
    auto files = install(std::nullopt, std::nullopt, [](JobControl& control) {
        const auto progress = control.progress();
        if (progress.stage == JobStage::Moving && progress.subject != "plan") control.cancel();
    });
    ASSERT_TRUE(files) << files.error();
    EXPECT_EQ(game.read("chosen/town.txt"), "hi");
}

TEST_F(InstallMod, AStagingFolderLeftByACrashIsRemovedByTheNextJob) {
    // A process id far beyond any the system hands out: that launcher is gone.
    game.write("chosen/.vortelin-staging-4000000000-3/files/half.dll", "half");
    game.write("chosen/.vortelin-staging-4000000000-1-discarded/replaced/0", "old");
    game.write("chosen/.vortelin-staging-notours", "someone else's file");
    ASSERT_TRUE(install());
    EXPECT_FALSE(game.exists("chosen/.vortelin-staging-4000000000-3"));
    EXPECT_FALSE(game.exists("chosen/.vortelin-staging-4000000000-1-discarded"));
    EXPECT_EQ(game.read("chosen/.vortelin-staging-notours"), "someone else's file");
}

TEST_F(InstallMod, AFullDiskWhileUnpackingLeavesTheFolderAsItWas) {
    auto disk = testing::SmallDisk::mount(256 * 1024);
    if (!disk) GTEST_SKIP() << "no small disk here (needs root to mount a tmpfs)";
    folder = utf8_from_path(disk->path());
    // What the entries declare fits, but each small file takes a whole page of the disk.
    ZipBuilder builder;
    for (int i = 0; i < 100; ++i) builder.file("BepInEx/plugins/small" + std::to_string(i) + ".dll", "z");
    *mod_package = builder.build();
    std::ofstream(disk->path() / "Among Us.exe") << "exe";
    auto files = install();
    ASSERT_FALSE(files);
    EXPECT_NE(files.error().find("(os error 28)"), std::string::npos) << files.error();
    EXPECT_TRUE(testing::staging_settles(disk->path()));
    std::set<std::string> left;
    for (const auto& item : fs::directory_iterator(disk->path()))
        left.insert(item.path().filename().string());
    EXPECT_EQ(left, std::set<std::string>{"Among Us.exe"});
}

TEST_F(InstallMod, AVolumeWithoutRoomRefusesBeforeUnpacking) {
    auto disk = testing::SmallDisk::mount(3 * 1024 * 1024);
    if (!disk) GTEST_SKIP() << "no small disk here (needs root to mount a tmpfs)";
    folder = utf8_from_path(disk->path());
    ZipBuilder builder;
    for (int i = 0; i < 8; ++i)
        builder.file("BepInEx/plugins/big" + std::to_string(i) + ".dll", std::string(500000, 'z'));
    *mod_package = builder.build();
    std::ofstream(disk->path() / "Among Us.exe") << "exe";
    auto files = install();
    ASSERT_FALSE(files);
    // 4,000,000 bytes and the archive: 4 MB rounded up; the 3 MiB disk has a little under 3 MB.
    EXPECT_EQ(files.error(), "not enough space on " + utf8_from_path(fs::canonical(disk->path())) +
                                 ": needs 4 MB, 2 MB free");
    EXPECT_TRUE(testing::staging_settles(disk->path()));
    std::set<std::string> left;
    for (const auto& item : fs::directory_iterator(disk->path()))
        left.insert(item.path().filename().string());
    EXPECT_EQ(left, std::set<std::string>{"Among Us.exe"});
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
        {"exe is a folder", ZipBuilder().folder("Among Us.exe/").file("Among Us_Data/x", "x").build(), "",
         false, "Among Us 2021.4.12 package has no Among Us.exe"},
        {"only a folder", ZipBuilder().folder("Among Us.exe/").build(), "", false,
         "invalid package: Among Us 2021.4.12 holds no file to install"},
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
        ASSERT_TRUE(testing::settle());
        fs::remove_all(game / "chosen");
        if (copy_is_a_file) game.write("chosen/2021.4.12-Town-Of-Us-1.1", "file");
        *game_package = package;
        game_2021_4_12.sha256 = sha256;
        auto files = install(game_2021_4_12);
        ASSERT_FALSE(files);
        EXPECT_EQ(files.error().substr(0, error.size()), error) << files.error();
        EXPECT_FALSE(fs::exists(copy / "BepInEx"));  // the mod was never installed
    }
    // Neither the copy folder nor anything its package held stays after a failure.
    ASSERT_TRUE(testing::settle());
    fs::remove_all(game / "chosen");
    fs::create_directories(game / "chosen");
    *game_package = exe_in_a_subfolder;
    ASSERT_FALSE(install(game_2021_4_12));
    EXPECT_TRUE(testing::settles_empty(game / "chosen"));
}

TEST(PackageFolderName, JoinsAndSanitizes) {
    EXPECT_EQ(package_folder_name("2021.4.12", "Town Of Us", "1.1"), "2021.4.12-Town-Of-Us-1.1");
    EXPECT_EQ(package_folder_name("2021.4.12", "../..", "a/b\\c:d"), "2021.4.12-..-..-a-b-c-d");
    EXPECT_EQ(package_folder_name("", "", ""), "--");
}

}  // namespace
}  // namespace vortelin
