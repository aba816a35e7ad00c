/*
 * Runs installs, updates and roll backs of one mod against a loopback server and compares the game
 * folder, its version and time records and the download cache before and after. SetUp serves the
 * packages, run() turns a version into a job, digests() takes a picture of the folder and
 * offered() asks which kept package the installed version could go back to. A roll back needs an
 * update done earlier with the same folder and cache, so the tests run their jobs in that order.
 * The last test stands apart from the server and reads a hand-written list of kept packages.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "mods/install_times.hpp"
#include "mods/kept_packages.hpp"
#include "mods/mod_job.hpp"
#include "mods/mod_versions.hpp"
#include "net/download_cache.hpp"
#include "support/files.hpp"
#include "support/loopback_server.hpp"
#include "support/sha256.hpp"
#include "support/temp_folder.hpp"
#include "support/zip_builder.hpp"

namespace vortelin {
namespace {

namespace fs = std::filesystem;
using testing::LoopbackServer;
using testing::read_whole_file;
using testing::TempFolder;
using testing::ZipBuilder;

std::string digest_of(const std::string& bytes) {
    return sha256_hex(Bytes(bytes.begin(), bytes.end()));
}

// A server with versions 1.0 and 2.0 of one mod, a game folder and a download cache.
class RollBack : public ::testing::Test {
  protected:
    // The handlers are in place before the server starts, and each owns a copy of its package's
    // bytes.
    void SetUp() override {
        for (const auto& [path, bytes] : packages) {
            server.server().Get("/" + path, [bytes](const httplib::Request&, httplib::Response& response) {
                response.set_content(bytes, "application/zip");
            });
        }
        server.start();
        fs::create_directories(folder());
    }

    fs::path folder() const { return game / "chosen"; }
    // The cache lies in another temporary folder than the game, so packages kept there do not show
    // up in digests().
    fs::path cache() const { return config / "downloads"; }

    // The digest is taken from the same bytes the server sends, so an untouched download matches
    // its entry. A number without a package makes at() throw.
    CatalogMod version(const std::string& number) const {
        const auto file = "files/town-" + number + ".zip";
        return {.id = "town",
                .name = "Town Of Us",
                .version = number,
                .file = file,
                .sha256 = digest_of(packages.at(file))};
    }

    // With both flags false this is a plain install. A roll back is asked for with the entry of
    // the newer version, 2.0: the job has to find out for itself that 1.0 is the one to put back.
    Outcome<ModInstalled> run(const CatalogMod& mod, bool update, bool roll_back,
                              std::optional<SignedTargets> signed_targets = std::nullopt) {
        ModJob job{mod, std::nullopt, utf8_from_path(folder()), std::nullopt};
        job.update = update;
        job.roll_back = roll_back;
        job.download_cache = cache();
        job.asked_at = asked_at;
        job.signed_targets = std::move(signed_targets);
        JobControl control;
        return install_mod(server.base_url(), job, control);
    }

    // Every file below the folder with the digest of its bytes; but when each change happened,
    // which a roll back is one of.
    std::map<std::string, std::string> digests() const {
        std::map<std::string, std::string> files;
        EXPECT_TRUE(testing::staging_settles(folder()));
        for (const auto& item : fs::recursive_directory_iterator(folder())) {
            // Folders are left out as well, so an empty folder left behind makes no difference to
            // the comparison.
            if (!item.is_regular_file() || item.path() == install_times_path(folder())) continue;
            files[item.path().lexically_relative(folder()).generic_string()] =
                digest_of(read_whole_file(item.path()));
        }
        return files;
    }

    // The answer depends on the installed version: nothing after a first install of 1.0, the
    // package of 1.0 after the update to 2.0, and nothing again after the roll back. Without a
    // recorded version of the mod there is nothing to look up.
    std::optional<KeptPackage> offered() const {
        const auto versions = read_mod_versions(folder());
        const auto installed = versions.find("town");
        if (installed == versions.end()) return std::nullopt;
        return roll_back_package(cache(), read_kept_packages(cache()), "town", installed->second);
    }

    // The packages differ in three ways: Town.dll is in both with other bytes, town.cfg is only in
    // 1.0 and TownExtras.dll only in 2.0. A roll back that only overwrote files would leave
    // TownExtras.dll behind and fail the comparison of digests.
    std::map<std::string, std::string> packages{
        {"files/town-1.0.zip", ZipBuilder()
                                   .file("BepInEx/plugins/Town.dll", "town 1.0")
                                   .file("BepInEx/config/town.cfg", "speed = 1")
                                   .build()},
        {"files/town-2.0.zip", ZipBuilder()
                                   .file("BepInEx/plugins/Town.dll", "town 2.0")
                                   .file("BepInEx/plugins/TownExtras.dll", "extras")
                                   .build()}};
    // run() copies this into its job, so a test sets it before the call.
    std::int64_t asked_at = 0;
    LoopbackServer server;
    TempFolder game;
    TempFolder config;
};

TEST_F(RollBack, PutsBackTheVersionAnUpdateReplaced) {
    ASSERT_TRUE(run(version("1.0"), false, false));
    const auto installed_1_0 = digests();
    EXPECT_FALSE(offered()) << "nothing to roll back to before an update";

    auto updated = run(version("2.0"), true, false);
    ASSERT_TRUE(updated) << updated.error();
    // Had the update changed nothing, the comparison after the roll back would pass without
    // proving anything.
    ASSERT_NE(digests(), installed_1_0);
    const auto back = offered();
    ASSERT_TRUE(back);
    EXPECT_EQ(back->version, "1.0");

    // Counted after the update's own download, so a request made by the roll back would raise the
    // number.
    const auto requests = server.requests().size();
    auto rolled = run(version("2.0"), false, true);
    ASSERT_TRUE(rolled) << rolled.error();
    EXPECT_EQ(rolled->rolled_back_to, "1.0");
    EXPECT_EQ(installed_text("Town Of Us", *rolled), "Town Of Us rolled back to 1.0 - 2 files");
    EXPECT_EQ(server.requests().size(), requests) << "the kept package, not a download";
    EXPECT_EQ(digests(), installed_1_0);
    EXPECT_EQ(read_mod_versions(folder()), (ModVersions{{"town", "1.0"}}));
    EXPECT_EQ(read_install_times(folder()).at("town").change, InstallChange::RolledBack);
    // Back at 1.0 the mod counts as outdated against the catalog's 2.0 again, which is what lets
    // the player update once more.
    EXPECT_EQ(outdated_version(version("2.0"), true, read_mod_versions(folder())), "1.0");
    EXPECT_FALSE(offered()) << "1.0 was not updated from anything";
    // The update's own package went; 1.0's stays as the installed one.
    std::size_t kept_files = 0;
    // Each comparison adds 0 or 1, so the sum is the number of kept package files, whatever else
    // lies in the cache.
    for (const auto& item : fs::directory_iterator(cache()))
        kept_files +=
            item.path().filename().string().starts_with("kept-") && item.path().extension() == ".part";
    EXPECT_EQ(kept_files, 1u);

    ASSERT_TRUE(run(version("2.0"), true, false));
    EXPECT_EQ(offered()->version, "1.0") << "updated again, it can go back again";
}

// Each change of the mod keeps when it was asked for and what it was; a repair changes no version
// and keeps the time it found; a removal takes the entry away.
TEST_F(RollBack, EachChangeKeepsWhenItHappened) {
    // Reads the file anew at each call. No entry gives nullopt, which is what the removal at the
    // end expects.
    const auto kept_time = [this]() -> std::optional<InstallTime> {
        const auto times = read_install_times(folder());
        const auto entry = times.find("town");
        if (entry == times.end()) return std::nullopt;
        return entry->second;
    };
    // kept is the entry expected after the step, which for the repair is not the time of the step
    // itself.
    struct Step {
        const char* what;
        std::int64_t asked_at;
        std::function<Outcome<ModInstalled>()> run;
        std::optional<InstallTime> kept;
    };
    // The steps build on each other in one folder. The repair is asked for at 1767520000 but must
    // leave the update's 1767510000 and Updated in place; the roll back then replaces both.
    const std::vector<Step> steps = {
        {"install", 1767500000, [&] { return run(version("1.0"), false, false); },
         InstallTime{1767500000, InstallChange::Installed}},
        {"update", 1767510000, [&] { return run(version("2.0"), true, false); },
         InstallTime{1767510000, InstallChange::Updated}},
        {"repair", 1767520000,
         [&] {
             // run() has no way to ask for a repair, so the job is built here. It carries its own
             // time, so a repair that wrote it down would be noticed.
             ModJob job{version("2.0"), std::nullopt, utf8_from_path(folder()), std::nullopt};
             job.repair = true;
             job.asked_at = asked_at;
             JobControl control;
             return install_mod(server.base_url(), job, control);
         },
         InstallTime{1767510000, InstallChange::Updated}},
        {"roll back", 1767530000, [&] { return run(version("2.0"), false, true); },
         InstallTime{1767530000, InstallChange::RolledBack}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        // Set before the step runs, because the closures read asked_at when they are called, not
        // when the table is built.
        asked_at = step.asked_at;
        auto done = step.run();
        ASSERT_TRUE(done) << done.error();
        EXPECT_EQ(kept_time(), step.kept);
    }
    // The last value, true, makes this job a removal.
    ModJob removal{version("1.0"), std::nullopt, utf8_from_path(folder()), std::nullopt, true};
    JobControl control;
    ASSERT_TRUE(run_mod_job(server.base_url(), removal, control));
    EXPECT_EQ(kept_time(), std::nullopt);
    // The file may be gone or may stay without the mod; both are accepted.
    EXPECT_FALSE(fs::exists(folder() / "BepInEx/vortelin-install-times.json") &&
                 read_install_times(folder()).contains("town"));
}

// A kept package that is not what was verified, is gone or is not signed: refused, nothing changed.
TEST_F(RollBack, RefusesAKeptPackageThatCannotBeTrusted) {
    // spoil gets the path of the kept 1.0 package once the update is done. signed_targets goes to
    // the roll back alone, and error is compared whole.
    struct Case {
        std::string what;
        std::function<void(const fs::path& kept)> spoil;
        std::optional<SignedTargets> signed_targets;
        std::string error;
    };
    const auto signed_2_0 = [this] {
        // Lists the 2.0 package and not the one of 1.0, so the version the player has is signed
        // and the one to go back to is not.
        SignedTargets list{.version = 1, .expires = 4102444800, .targets = {}};
        list.targets["files/town-2.0.zip"] = {digest_of(packages.at("files/town-2.0.zip")),
                                              packages.at("files/town-2.0.zip").size()};
        return list;
    };
    // A changed package is caught by its digest, while a deleted or trimmed one counts as never
    // kept and gives another message. A maximum age of minus one hour makes even a file written a
    // moment ago too old.
    const std::vector<Case> cases{
        {"altered on disk",
         [](const fs::path& kept) {
             // Opening for reading and writing keeps the content, where writing alone would empty
             // the file. One byte is replaced and the length stays, so the size cannot give the
             // change away.
             std::fstream file(kept, std::ios::in | std::ios::out | std::ios::binary);
             file.seekp(10);
             file.put('X');
         },
         std::nullopt, "Town Of Us 1.0 (kept package) failed the integrity check"},
        {"cut short", [](const fs::path& kept) { fs::resize_file(kept, 20); }, std::nullopt,
         "Town Of Us 1.0 (kept package) failed the integrity check"},
        {"deleted", [](const fs::path& kept) { fs::remove(kept); }, std::nullopt,
         "Town Of Us: no earlier version is kept to roll back to"},
        {"aged out of the cache",
         [this](const fs::path&) { trim_download_cache(cache(), {.max_age = std::chrono::hours(-1)}); },
         std::nullopt, "Town Of Us: no earlier version is kept to roll back to"},
        {"not in the community's signed list", [](const fs::path&) {}, signed_2_0(),
         "Town Of Us 1.0 (kept package)" + std::string(kNotSignedByCommunity)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one fixture, so folder and cache start empty each time; otherwise a
        // package spoiled by one case could reach the next.
        fs::remove_all(folder());
        fs::remove_all(cache());
        fs::create_directories(folder());
        ASSERT_TRUE(run(version("1.0"), false, false));
        ASSERT_TRUE(run(version("2.0"), true, false));
        // Asked before the package is spoiled, while there is still one to name.
        const auto kept = offered();
        ASSERT_TRUE(kept);
        c.spoil(cache() / kept->name);
        const auto before = digests();
        const auto versions = read_mod_versions(folder());

        // Both installs ran without a signed list, so a refusal for a missing signature can come
        // only from the roll back.
        auto rolled = run(version("2.0"), false, true, c.signed_targets);
        ASSERT_FALSE(rolled);
        EXPECT_EQ(rolled.error(), c.error);
        EXPECT_EQ(digests(), before);
        EXPECT_EQ(read_mod_versions(folder()), versions);
    }
}

TEST(KeptPackages, ReadsOnlyNamesOfItsOwnFolder) {
    TempFolder cache;
    const std::string digest(64, 'a');
    const std::string name = "kept-" + std::string(64, 'b') + ".part";
    cache.write("kept-packages.list", R"({"good": {"installed": {"version": "1", "sha256": ")" + digest +
                                          R"(", "name": ")" + name +
                                          R"("}}, "escape": {"installed": {"version": "1", "sha256": ")" +
                                          digest + R"(", "name": "../../evil.part"}}, "bad": 3})");
    // The name in "escape" climbs out of the cache folder and "bad" is a number where an object
    // belongs. Both entries are dropped on their own, without losing the good one beside them.
    const auto kept = read_kept_packages(cache.path());
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept.at("good").installed->name, name);
}

}  // namespace
}  // namespace vortelin
