// Which mod the loader's log blames: a real-shaped BepInEx 6 log, lines of it in a table, and its
// tail read from disk however large or odd the file is.
#include "mods/loader_log.hpp"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <nlohmann/json.hpp>

#include "support/files.hpp"
#include "support/temp_folder.hpp"

namespace vortelin {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

}  // namespace

// GoogleTest finds this printer by argument-dependent lookup, so it stands in the namespace of
// LoaderLogBlame; inside the unnamed namespace that lookup would miss it. An empty mod prints as
// "no mod", for example "Unify placed by no mod".
void PrintTo(const LoaderLogBlame& blame, std::ostream* out) {
    *out << blame.source << " placed by " << blame.mod.value_or("no mod");
}

namespace {

std::string fixture_log() {
    return read_text_file(fs::path(VORTELIN_TEST_DATA) / "bepinex/LogOutput.log").value();
}

// Reactor and Town Of Us placed by two mods; the region plugin (Unify) by none.
const nlohmann::json kRecord = {
    {"reactor", {"BepInEx/plugins/Reactor.dll"}},
    {"town-of-us", {"BepInEx/plugins/TownOfUs.dll", "BepInEx/config/TownOfUs.cfg"}},
    {"submerged", {"BepInEx/plugins/Submerged/Submerged.dll"}},
};

// Start of each table row's log but the empty one. Unify is loaded here and absent from kRecord,
// which makes it the plugin without a mod; Submerged is in kRecord and absent here, so a match on
// its recorded DLL has to be enough.
const std::string kHeader =
    "[Message:   BepInEx] Chainloader started\n"
    "[Info   :   BepInEx] Loading [Reactor 2.2.0]\n"
    "[Info   :   BepInEx] Loading [Town Of Us 5.0.1]\n"
    "[Info   :   BepInEx] Loading [Unify 2.4.0]\n"
    "[Message:   BepInEx] Chainloader startup complete\n";

// The same log is judged with and without the record, so the second result shows that the
// namespace in the stack leads to a blame here only through a recorded DLL.
TEST(LoaderLog, TheFixturesTrampolineExceptionBlamesTheModOfItsStacksNamespace) {
    EXPECT_EQ(blame_in_loader_log(fixture_log(), kRecord), (LoaderLogBlame{"TownOfUs", "town-of-us"}));
    // Without the record no mod placed the DLL, and the trampoline's source is not a plugin.
    EXPECT_EQ(blame_in_loader_log(fixture_log(), nlohmann::json::object()), std::nullopt);
}

TEST(LoaderLog, AttributionTable) {
    // Two kinds of "nothing" must stay apart: an empty blame means the log accuses nobody, while a
    // blame with an empty mod names a loaded plugin that no mod in the record placed.
    struct Case {
        const char* name;
        std::string log;
        std::optional<LoaderLogBlame> blame;
    };
    // Padding in the brackets is not part of the source, so "[Error  :     Unify]" gives "Unify".
    // Names match loosely: "sub-merged" meets Submerged.dll although case and hyphen differ, yet
    // the blame keeps the log's spelling. The Warning and Info lines accuse nobody.
    const std::vector<Case> cases = {
        {"an error whose source is the plugin",
         kHeader + "[Error  :TownOfUs] System.NullReferenceException: Object reference not set to an "
                   "instance of an object.\n"
                   "  at TownOfUs.Roles.Sheriff.Kill () [0x00012] in <a1b2>:0\n",
         LoaderLogBlame{"TownOfUs", "town-of-us"}},
        {"the display name's spelling, another case and a DLL in a subfolder",
         kHeader + "[Fatal  :sub-merged] Could not load the map\r\n",
         LoaderLogBlame{"sub-merged", "submerged"}},
        {"an exception with the plugin's namespace in the stack",
         kHeader + "[Error  :  HarmonyX] Failed to patch void HudManager::Update(): System.Exception\n"
                   "  at HarmonyLib.PatchFunctions.UpdateWrapper (HarmonyLib.MethodBase original) [0x00071] "
                   "in <c3d4>:0\n"
                   "  at Reactor.Networking.Patches.HandshakePatch.Prefix () [0x00001] in <e5f6>:0\n",
         LoaderLogBlame{"Reactor", "reactor"}},
        {"the first blamed mod wins",
         kHeader + "[Error  :  Reactor] Handshake failed\n[Error  :TownOfUs] Role manager is null\n",
         LoaderLogBlame{"Reactor", "reactor"}},
        {"a mod's error wins over a plugin no mod placed",
         kHeader + "[Error  :     Unify] Region file is locked\n[Error  :TownOfUs] Role manager is null\n",
         LoaderLogBlame{"TownOfUs", "town-of-us"}},
        {"a loaded plugin no mod placed is named alone",
         kHeader + "[Error  :     Unify] Region file is locked\n", LoaderLogBlame{"Unify", std::nullopt}},
        {"a clean log", kHeader + "[Warning:TownOfUs] Could not find a config value\n[Info   :TownOfUs] ok\n",
         std::nullopt},
        {"an error from the loader itself",
         kHeader +
             "[Error  :   BepInEx] Error loading [Broken 1.0.0]: System.BadImageFormatException\n"
             "  at BepInEx.Unity.IL2CPP.IL2CPPChainloader.LoadPlugin () [0x0001] in <0a0b>:0\n"
             "[Fatal  :Il2CppInterop] Unity crashed\n  at UnityEngine.Object.Destroy () [0x0] in <0c0d>:0\n",
         std::nullopt},
        {"an error from a source that is neither placed nor loaded", kHeader + "[Error  :Somebody] broke\n",
         std::nullopt},
        {"a message that only looks like an error",
         kHeader + "[Info   :TownOfUs] [Error  :TownOfUs] quoted\n", std::nullopt},
        {"no log", "", std::nullopt},
        {"a source too long to show", kHeader + "[Error  :" + std::string(100, 'x') + "] broke\n",
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(blame_in_loader_log(c.log, kRecord), c.blame);
    }
    // A record that is not the expected shape places nothing: the loaded plugin is named alone.
    const LoaderLogBlame alone{"TownOfUs", std::nullopt};
    // The first row's log serves again since its source is both recorded and loaded: when the
    // record gives no usable entry, the header's "Town Of Us" line still names the plugin.
    EXPECT_EQ(blame_in_loader_log(cases.front().log, nlohmann::json::array()), alone);
    // Here the id fits but its value is a string where a list of paths is expected; it must be
    // passed over, not read as one path.
    EXPECT_EQ(
        blame_in_loader_log(cases.front().log, nlohmann::json::parse(R"({"town-of-us": "TownOfUs.dll"})")),
        alone);
    // Nor does a mod id that could not be shown.
    EXPECT_EQ(
        blame_in_loader_log(cases.front().log,
                            nlohmann::json::parse(R"({"town\nof-us": ["BepInEx/plugins/TownOfUs.dll"]})")),
        alone);
}

TEST(LoaderLog, TheTextNamesTheCatalogNameElseTheIdElseTheSource) {
    EXPECT_EQ(game_errors_text({"TownOfUs", "town-of-us"}, "Town of Us Reactivated"),
              "Among Us ended with errors from Town of Us Reactivated");
    EXPECT_EQ(game_errors_text({"TownOfUs", "town-of-us"}, std::nullopt),
              "Among Us ended with errors from town-of-us");
    EXPECT_EQ(game_errors_text({"Unify", std::nullopt}, std::nullopt),
              "Among Us ended with errors from Unify");
}

TEST(LoaderLog, OnlyTheTailOfALargeLogIsReadFromItsFirstWholeLine) {
    TempFolder game;
    // An error early in the log, then far more than the tail of harmless lines, then a clean end.
    std::string log = kHeader + "[Error  :TownOfUs] early and long gone\n";
    // The line is 39 bytes long, line end included, which the size checks below rely on: a cut at
    // a fixed distance from the end can lose at most 38 bytes of a broken first line.
    const std::string filler = "[Info   :TownOfUs] a line that repeats\n";
    while (log.size() < 3 * kLoaderLogTailBytes) log += filler;
    game.write("BepInEx/LogOutput.log", log);
    const auto tail = read_loader_log_tail(game.path());
    ASSERT_TRUE(tail) << tail.error();
    EXPECT_LE(tail->size(), kLoaderLogTailBytes);
    // Together with the upper bound this pins the cut: less than one filler line may be missing,
    // so a reader that dropped more than the broken line would fail.
    EXPECT_GT(tail->size(), kLoaderLogTailBytes - filler.size());
    EXPECT_TRUE(tail->starts_with("[Info   :TownOfUs]"));
    // The header went with the early error, so the tail has to be judged alone, and its Info lines
    // accuse nobody.
    EXPECT_EQ(blame_in_loader_log(*tail, kRecord), std::nullopt);

    // A short log is read whole.
    game.write("BepInEx/LogOutput.log", fixture_log());
    EXPECT_EQ(read_loader_log_tail(game.path()).value(), fixture_log());
}

TEST(LoaderLog, AHugeSparseLogAFolderAndAFifoFailAtOnce) {
    TempFolder game;
    fs::create_directories(game / "BepInEx");
    EXPECT_FALSE(read_loader_log_tail(game.path()));  // no log

    // 8 GiB on paper, a few bytes on disk: only the tail is read.
    {
        const auto path = loader_log_path(game.path());
        write_file(path, std::string_view("")).value();
        // The added bytes read as zero, so the tail holds no line end and no whole line; the check
        // below accepts an empty result or anything short of a full tail.
        fs::resize_file(path, 8ull << 30);
        const auto tail = read_loader_log_tail(game.path());
        ASSERT_TRUE(tail) << tail.error();
        EXPECT_TRUE(tail->empty() || tail->size() < kLoaderLogTailBytes);
        // The path has to be free again, because a folder cannot be created where a file stands.
        fs::remove(path);
    }
    fs::create_directories(loader_log_path(game.path()));
    EXPECT_FALSE(read_loader_log_tail(game.path()));
    fs::remove(loader_log_path(game.path()));
#ifndef _WIN32
    // Opening a FIFO to read waits until a writer appears, and none does here, so a reader that
    // opened it plainly would hang the test instead of failing it.
    ASSERT_EQ(mkfifo(loader_log_path(game.path()).c_str(), 0600), 0);
    const auto fifo = read_loader_log_tail(game.path());
    ASSERT_FALSE(fifo);
    EXPECT_NE(fifo.error().find("not a regular file"), std::string::npos);
#endif
}

}  // namespace
}  // namespace vortelin
