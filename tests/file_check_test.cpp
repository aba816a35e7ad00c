// The digests of what each mod placed, "Check files" against them, and "Repair".
#include "mods/file_check.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "install/move_journal.hpp"
#include "install/placement.hpp"
#include "mods/file_digests.hpp"
#include "mods/installed_record.hpp"
#include "mods/mod_job.hpp"
#include "support/files.hpp"
#include "support/loopback_server.hpp"
#include "support/temp_folder.hpp"
#include "support/test_bytes.hpp"
#include "support/zip_builder.hpp"

namespace vortelin {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using testing::digest_of;
using testing::LoopbackServer;
using testing::TempFolder;
using testing::ZipBuilder;

// Two mods from a community server: Sheriff, installed after Town Of Us, places town.txt over it.
class SafetyNetFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        server.serve_bytes("/files/town.zip", ZipBuilder()
                                                  .file("BepInEx/plugins/Town.dll", "town dll")
                                                  .file("BepInEx/config/town.cfg", "volume = 1")
                                                  .file("town.txt", "town's")
                                                  .build());
        server.serve_bytes("/files/sheriff.zip", ZipBuilder()
                                                     .file("BepInEx/plugins/Sheriff.dll", "sheriff")
                                                     .file("town.txt", "sheriff's")
                                                     .build());
        server.start();
    }

    Outcome<ModJobDone> run(const CatalogMod& mod, bool remove = false, bool repair = false) {
        ModJob job{mod, std::nullopt, utf8_from_path(game().path()), std::nullopt, remove};
        job.repair = repair;
        JobControl control;
        return run_mod_job(server.base_url(), job, control);
    }
    void install_both() {
        ASSERT_TRUE(run(town));
        ASSERT_TRUE(run(sheriff));
    }
    FileCheckResults check() {
        JobControl control;
        auto checked = check_installed_files(game().path(), &control);
        EXPECT_TRUE(checked) << checked.error();
        return checked ? *checked : FileCheckResults{};
    }
    std::map<std::string, std::string> texts() {
        std::map<std::string, std::string> result;
        for (const auto& [id, check] : check()) result[id] = check.text();
        return result;
    }

    // A fresh folder per case of a table.
    void start_over() { folder_ = std::make_unique<TempFolder>(); }
    const TempFolder& game() const { return *folder_; }

    LoopbackServer server;
    std::unique_ptr<TempFolder> folder_ = std::make_unique<TempFolder>();
    CatalogMod town{.id = "town", .name = "Town Of Us", .version = "1.1", .file = "files/town.zip"};
    CatalogMod sheriff{.id = "sheriff", .name = "Sheriff", .version = "2.0", .file = "files/sheriff.zip"};
};

TEST_F(SafetyNetFiles, DigestsAreWrittenBesideTheRecordAndGoWithTheMod) {
    install_both();
    // The record keeps its form.
    EXPECT_EQ(read_installed_record(game().path()),
              json({{"town", {"BepInEx/plugins/Town.dll", "BepInEx/config/town.cfg", "town.txt"}},
                    {"sheriff", {"BepInEx/plugins/Sheriff.dll", "town.txt"}}}));
    const auto digests = read_digests(game().path());
    const DigestBook expected{
        {"town",
         {1,
          {{"BepInEx/plugins/Town.dll", {digest_of("town dll"), 8}},
           {"BepInEx/config/town.cfg", {digest_of("volume = 1"), 10}},
           {"town.txt", {digest_of("town's"), 6}}}}},
        {"sheriff",
         {2,
          {{"BepInEx/plugins/Sheriff.dll", {digest_of("sheriff"), 7}},
           {"town.txt", {digest_of("sheriff's"), 9}}}}},
    };
    EXPECT_EQ(digests, expected);
    // A reinstall goes on top.
    ASSERT_TRUE(run(town));
    EXPECT_EQ(read_digests(game().path()).at("town").order, 3u);

    ASSERT_TRUE(run(town, true));
    EXPECT_FALSE(read_digests(game().path()).contains("town"));
    EXPECT_TRUE(read_digests(game().path()).contains("sheriff"));
}

TEST_F(SafetyNetFiles, CheckSaysPerModWhatChanged) {
    struct Case {
        std::string what;
        std::function<void(const TempFolder&)> change;
        std::map<std::string, std::string> expected;
    };
    const auto drop_digests_of = [](std::string id) {
        return [id](const TempFolder& g) {
            auto book = read_digests(g.path());
            book.erase(id);
            ASSERT_TRUE(write_digests_text(g.path(), digests_text(book)));
        };
    };
    const Case cases[] = {
        {"nothing", [](const TempFolder&) {}, {{"town", "ok"}, {"sheriff", "ok"}}},
        {"same size, other bytes",
         [](const TempFolder& g) { g.write("BepInEx/plugins/Town.dll", "TOWN DLL"); },
         {{"town", "1 changed, 0 missing"}, {"sheriff", "ok"}}},
        {"other size",
         [](const TempFolder& g) { g.write("BepInEx/plugins/Town.dll", "town"); },
         {{"town", "1 changed, 0 missing"}, {"sheriff", "ok"}}},
        {"missing",
         [](const TempFolder& g) { fs::remove(g / "BepInEx/plugins/Town.dll"); },
         {{"town", "0 changed, 1 missing"}, {"sheriff", "ok"}}},
        {"a folder in a file's place",
         [](const TempFolder& g) {
             fs::remove(g / "BepInEx/plugins/Sheriff.dll");
             g.make_folder("BepInEx/plugins/Sheriff.dll");
         },
         {{"town", "ok"}, {"sheriff", "0 changed, 1 missing"}}},
        {"changed and missing",
         [](const TempFolder& g) {
             g.write("BepInEx/plugins/Town.dll", "x");
             fs::remove(g / "town.txt");
         },
         {{"town", "1 changed, 0 missing"}, {"sheriff", "0 changed, 1 missing"}}},
        {"the player's setting edited",
         [](const TempFolder& g) { g.write("BepInEx/config/town.cfg", "volume = 7"); },
         {{"town", "ok"}, {"sheriff", "ok"}}},
        {"the player's setting gone",
         [](const TempFolder& g) { fs::remove(g / "BepInEx/config/town.cfg"); },
         {{"town", "0 changed, 1 missing"}, {"sheriff", "ok"}}},
        // town.txt is Sheriff's since it placed it: Town Of Us's copy is not compared.
        {"a file a later mod placed, edited",
         [](const TempFolder& g) { g.write("town.txt", "edited"); },
         {{"town", "ok"}, {"sheriff", "1 changed, 0 missing"}}},
        // Nothing tells when a mod without digests came: the files it lists are not judged for others.
        {"installed by an older launcher",
         drop_digests_of("town"),
         {{"town", "not checkable"}, {"sheriff", "ok"}}},
        {"the later mod installed by an older launcher",
         drop_digests_of("sheriff"),
         {{"town", "ok"}, {"sheriff", "not checkable"}}},
        {"no digests file",
         [](const TempFolder& g) { fs::remove(g / "BepInEx/vortelin-digests.json"); },
         {{"town", "not checkable"}, {"sheriff", "not checkable"}}},
        {"unreadable digests file",
         [](const TempFolder& g) { g.write("BepInEx/vortelin-digests.json", "{"); },
         {{"town", "not checkable"}, {"sheriff", "not checkable"}}},
        {"a recorded file without a digest",
         [](const TempFolder& g) {
             auto record = read_installed_record(g.path());
             record["town"].push_back("extra.txt");
             g.write("extra.txt", "x");
             ASSERT_TRUE(write_installed_record(g.path(), record));
         },
         {{"town", "not checkable"}, {"sheriff", "ok"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        start_over();
        install_both();
        c.change(game());
        EXPECT_EQ(texts(), c.expected);
    }
}

TEST_F(SafetyNetFiles, ACancelledCheckSaysSo) {
    install_both();
    JobControl control;
    control.cancel();
    const auto checked = check_installed_files(game().path(), &control);
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error(), "Cancelled");
}

TEST_F(SafetyNetFiles, RepairPutsBackTheModsFilesAndLeavesTheSettings) {
    install_both();
    game().write("BepInEx/plugins/Town.dll", "quarantined");
    fs::remove(game() / "BepInEx/plugins/Sheriff.dll");
    game().write("BepInEx/config/town.cfg", "volume = 7");
    game().write("town.txt", "edited");
    EXPECT_EQ(texts(), (std::map<std::string, std::string>{{"town", "1 changed, 0 missing"},
                                                           {"sheriff", "1 changed, 1 missing"}}));

    auto repaired = run(town, false, true);
    ASSERT_TRUE(repaired) << repaired.error();
    const auto& installed = std::get<ModInstalled>(*repaired);
    EXPECT_EQ(installed.kept_settings, std::vector<std::string>{"BepInEx/config/town.cfg"});
    EXPECT_EQ(
        installed_text("town", installed),
        "town repaired - 1 file put back; your settings were left as they are: BepInEx/config/town.cfg");
    EXPECT_EQ(game().read("BepInEx/plugins/Town.dll"), "town dll");
    EXPECT_EQ(game().read("BepInEx/config/town.cfg"), "volume = 7");
    // town.txt is Sheriff's: the repair of Town Of Us leaves it, and keeps Sheriff on top.
    EXPECT_EQ(game().read("town.txt"), "edited");
    EXPECT_EQ(texts(),
              (std::map<std::string, std::string>{{"town", "ok"}, {"sheriff", "1 changed, 1 missing"}}));

    repaired = run(sheriff, false, true);
    ASSERT_TRUE(repaired) << repaired.error();
    EXPECT_EQ(installed_text("sheriff", std::get<ModInstalled>(*repaired)),
              "sheriff repaired - 2 files put back");
    EXPECT_EQ(game().read("town.txt"), "sheriff's");
    EXPECT_EQ(game().read("BepInEx/plugins/Sheriff.dll"), "sheriff");
    EXPECT_EQ(texts(), (std::map<std::string, std::string>{{"town", "ok"}, {"sheriff", "ok"}}));
    EXPECT_EQ(read_digests(game().path()).at("town").order, 1u);
    EXPECT_EQ(read_digests(game().path()).at("sheriff").order, 2u);
}

TEST_F(SafetyNetFiles, RepairBringsBackAMissingSetting) {
    ASSERT_TRUE(run(town));
    fs::remove(game() / "BepInEx/config/town.cfg");
    auto repaired = run(town, false, true);
    ASSERT_TRUE(repaired) << repaired.error();
    EXPECT_TRUE(std::get<ModInstalled>(*repaired).kept_settings.empty());
    EXPECT_EQ(game().read("BepInEx/config/town.cfg"), "volume = 1");
    EXPECT_EQ(texts(), (std::map<std::string, std::string>{{"town", "ok"}}));
}

// The digests travel in the move step's journal as one of its final files, so a step finished after
// a cut-off writes them too.
TEST(DigestJournal, TravelsWithTheRecord) {
    MoveJournal journal;
    journal.identity = *new_journal_identity();
    journal.label = "Town Of Us";
    journal.final_files = {{"BepInEx/vortelin-installed.json",
                            R"({"town": ["a.dll"]})",
                            FinalFile::OnFailure::FailCommit,
                            {},
                            {}},
                           {"BepInEx/vortelin-digests.json",
                            digests_text({{"town", {1, {{"a.dll", {digest_of("a"), 1}}}}}}),
                            FinalFile::OnFailure::RemoveOld,
                            {},
                            {}}};
    const auto text = journal_text(journal);
    ASSERT_TRUE(parse_journal(text));
    EXPECT_EQ(*parse_journal(text), journal);

    TempFolder game;
    ASSERT_TRUE(write_final_files(journal, game.path()));
    EXPECT_EQ(read_digests(game.path()).at("town").files.at("a.dll").sha256, digest_of("a"));
}

}  // namespace
}  // namespace vortelin
