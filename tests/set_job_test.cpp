// "Get ready" against the reference server: a folder holding two of a four-mod set at old versions
// and a mod not in the set, brought to the set in one job, with the region; and every way the job can
// fail leaving the folder as it was.
#include "mods/set_job.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <map>
#include <nlohmann/json.hpp>
#include <random>

#include "app/services.hpp"
#include "community_server/community_server.hpp"
#include "demo_content/demo_content.hpp"
#include "mods/installed_record.hpp"
#include "mods/mod_versions.hpp"
#include "mods/set_code.hpp"
#include "mods/set_plan.hpp"
#include "support/files.hpp"
#include "support/sha256.hpp"
#include "support/temp_folder.hpp"
#include "support/zip_builder.hpp"
#include "targets_list.hpp"

namespace vortelin {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::TempFolder;
using testing::ZipBuilder;

// The jobs and read_folder_state get the same address, so the region a job sets up is the one the
// check afterwards looks for.
constexpr std::string_view kServerAddress = "127.0.0.1";
// The player token() signs in as. users.json gives this player the role Member, which is not
// enough for the set kept for Moderator.
constexpr std::string_view kMember = "310000000000000002";

std::int64_t now() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Bytes that do not compress, the same for a seed: packages of some weight.
std::string noise(std::size_t size, unsigned seed) {
    // The standard fixes the sequence of mt19937, so a seed gives the same bytes on every platform
    // and digests can be compared between runs.
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (auto& byte : bytes) byte = static_cast<char>(random() & 0xFF);
    return bytes;
}

// Puts the version between zero bytes, as text inside a binary file: 32 zeros, 34 characters of
// marker and 30 zeros place it at offset 96, and a zero ends it.
std::string game_data(std::string_view version) {
    std::string bytes(32, '\0');
    bytes += "globalgamemanagers (test stand-in)";
    bytes.append(30, '\0');
    bytes += version;
    bytes.append(1, '\0');
    // Pads to a fixed size. It would also cut, so the version has to stay short enough to fit.
    bytes.resize(2048, '\0');
    return bytes;
}

// name is a path relative to the game folder with forward slashes. It serves as the name in the
// zip, in the installed record and on disk.
struct PackageFile {
    std::string name;
    std::string content;
};

// The mods: a and b are installed at 1.0 (a's 1.0 has a file 2.0 no longer brings), c and d are
// not, x is installed and in no set.
const std::map<std::string, std::vector<PackageFile>>& new_packages() {
    // The noise makes the packages of a, b, c and d larger than 150,000 bytes, so a transfer
    // dropped at 100,000 ends in the middle of a body. Each has its own seed, so no two share
    // their content.
    static const std::map<std::string, std::vector<PackageFile>> packages{
        {"a",
         {{"BepInEx/plugins/Alpha.dll", "alpha 2.0" + noise(150'000, 1)},
          {"BepInEx/config/alpha.cfg", "a = 2"}}},
        {"b", {{"BepInEx/plugins/Beta.dll", "beta 2.0" + noise(150'000, 2)}}},
        {"c",
         {{"BepInEx/plugins/Gamma.dll", "gamma 2.0" + noise(150'000, 3)},
          {"BepInEx/plugins/Gamma/data.txt", "g"}}},
        {"d", {{"BepInEx/plugins/Delta.dll", "delta 2.0" + noise(150'000, 4)}}},
        {"x", {{"BepInEx/plugins/Extra.dll", "extra 1.0"}}},
    };
    return packages;
}
const std::map<std::string, std::vector<PackageFile>>& old_files() {
    // The file of x is the same as in new_packages(), so a job that keeps x can be checked against
    // that table too.
    static const std::map<std::string, std::vector<PackageFile>> files{
        {"a", {{"BepInEx/plugins/Alpha.dll", "alpha 1.0"}, {"BepInEx/plugins/AlphaOld.dll", "alpha old"}}},
        {"b", {{"BepInEx/plugins/Beta.dll", "beta 1.0"}}},
        {"x", {{"BepInEx/plugins/Extra.dll", "extra 1.0"}}},
    };
    return files;
}

std::string zip_of(const std::vector<PackageFile>& files) {
    ZipBuilder zip;
    for (const auto& file : files) zip.stored(file.name, file.content);
    return zip.build();
}

// The sets share their four mods at 2.0 and differ in name, region and roles. The version must
// match what the catalog serves, or the plan would report that the server no longer has it.
json set_entry(std::string name, bool region, std::vector<std::string> roles = {"everyone"}) {
    json mods = json::array();
    for (const auto* id : {"a", "b", "c", "d"}) mods.push_back({{"id", id}, {"version", "2.0"}});
    return {{"name", std::move(name)},
            {"gameVersion", "2021.4.12"},
            {"region", region},
            {"mods", std::move(mods)},
            {"roles", std::move(roles)}};
}

// Every file and folder below root with what it holds, once a job's staging folder has gone.
std::map<std::string, std::string> snapshot(const fs::path& root) {
    // Waits first, so files still in a staging folder are not taken for a change the job left
    // behind.
    EXPECT_TRUE(testing::staging_settles(root));
    std::map<std::string, std::string> tree;
    for (const auto& item : fs::recursive_directory_iterator(root)) {
        const auto name = item.path().lexically_relative(root).generic_string();
        // Folders are entries too, so an empty one left by a failed job makes two snapshots
        // differ.
        tree[name] = item.is_directory() ? std::string("<folder>") : testing::read_whole_file(item.path());
    }
    return tree;
}

// The three ways a test can spoil the server, at different moments: signed_targets edits the list
// before it is signed, after_signing edits the files once their digests are fixed, and faults
// disturb the sending.
struct ServerSetup {
    community::FileFaults faults;
    // Changes the content folder after the list is signed.
    std::function<void(const fs::path& content)> after_signing;
    std::function<void(std::vector<signing::TargetFile>&)> signed_targets;
};

// The reference server with the four mods of the set, the extra one, the region's plugins and the
// sets "Friday night" (with the region) and "Practice" (without), signed with the demo key; the jobs
// of a build that trusts it; and the game folder as the player has it.
class SetCommunity {
  public:
    // Content, signatures, server, jobs and game folder are made in that order, since each of the
    // first four needs the one before it. The server's log lines are thrown away.
    explicit SetCommunity(ServerSetup setup = {})
        : server_({.content = root_ / "content", .faults = setup.faults, .log = [](const std::string&) {}}) {
        json mods = json::array();
        for (const auto& [id, files] : new_packages()) {
            const auto version = id == "x" ? "1.0" : "2.0";
            const auto file = "mods/" + id + "-" + version + ".zip";
            const auto bytes = zip_of(files);
            root_.write("content/files/" + file, bytes);
            // The digest comes from the bytes just written, so the catalog and the file agree
            // until a test changes one of them.
            mods.push_back(
                {{"id", id},
                 {"name", "Mod " + id},
                 {"summary", ""},
                 {"version", version},
                 {"file", file},
                 {"sha256", sha256_hex({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()})},
                 {"gameVersions", {"2021.4.12"}},
                 {"roles", {"everyone"}}});
        }
        // The region's plugins are served from the same files folder but listed in manifest.json,
        // so they are no mods of the catalog.
        json plugins = json::array();
        for (const auto* plugin : {"VortelinRegions.dll", "VortelinNetFix.dll"}) {
            const std::string bytes = std::string("plugin ") + plugin;
            root_.write(std::string("content/files/") + plugin, bytes);
            plugins.push_back({{"file", plugin},
                               {"versions", {"2021.4.12"}},
                               {"sha256", sha256_hex({reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                                      bytes.size()})}});
        }
        // Two sets are open to everyone and one asks for Moderator, which the member signing in
        // does not have.
        root_.write("content/catalog.json",
                    json{{"mods", mods},
                         {"games", json::array()},
                         {"sets",
                          {set_entry("Friday night", true), set_entry("Practice", false),
                           set_entry("Staff night", false, {"Moderator"})}}}
                        .dump());
        root_.write("content/manifest.json", json{{"plugins", plugins}}.dump());
        root_.write("content/users.json",
                    json{{"users", {{{"id", kMember}, {"name", "member"}, {"roles", {"Member"}}}}}}.dump());
        // Reads the content folder to find what to sign, so the packages, plugins and lists must
        // be written by now. The hook below can still take entries out before the signature covers
        // them.
        auto targets = signing::published_targets(root_ / "content");
        EXPECT_TRUE(targets) << targets.error();
        if (setup.signed_targets) setup.signed_targets(*targets);
        // The list is valid for 86400 seconds, one day from now, so it cannot expire during a
        // test.
        EXPECT_TRUE(signing::write_signed_targets(*demo::demo_release_key(), root_ / "content", *targets, 1,
                                                  now() + 86400, now()));
        // The digests are signed already, so a file changed here no longer fits them.
        if (setup.after_signing) setup.after_signing(root_ / "content");
        EXPECT_TRUE(server_.start());
        // Made after the start, because the jobs are given the server's address. The trusted key
        // is the public half of the one that signed the list above.
        jobs_ = real_jobs(server_.public_url(), config_.path(), {},
                          Trust{{*minisign::parse_public_key(demo::demo_release_public_key())}, true});
        write_game(game());
    }

    fs::path game() const { return root_ / "game"; }
    fs::path content() const { return root_ / "content"; }
    std::string url() const { return server_.public_url(); }

    // Among Us 2021.4.12 with the loader, a and b at 1.0 and x, as the launcher installed them.
    void write_game(const fs::path& folder) const {
        // ASSERT in a lambda leaves only the lambda: a failed write is reported as a failure, but
        // the remaining files are still written.
        const auto at = [&](const std::string& name, std::string_view bytes) {
            const auto path = folder / path_from_utf8(name);
            ASSERT_TRUE(create_folders(path.parent_path()));
            ASSERT_TRUE(write_file(path, bytes));
        };
        at("Among Us.exe", "MZ stand-in");
        at("Among Us_Data/globalgamemanagers", game_data("2021.4.12"));
        // Maps a mod to the files it placed, for example a to Alpha.dll and AlphaOld.dll below
        // BepInEx/plugins. push_back turns the missing value into an array on first use.
        json record;
        for (const auto& [id, files] : old_files()) {
            for (const auto& file : files) {
                at(file.name, file.content);
                record[id].push_back(file.name);
            }
        }
        at("BepInEx/vortelin-installed.json", record.dump());
        // Names the same three mods as the record above; a mod in one and not in the other would
        // be a different starting state.
        at("BepInEx/vortelin-versions.json", json{{"a", "1.0"}, {"b", "1.0"}, {"x", "1.0"}}.dump());
    }

    // Goes through the sign-in as a browser would: fetch the address, give consent as the member,
    // take the code from the redirect and exchange it for a token.
    std::string token() const {
        httplib::Client client("127.0.0.1", server_.port());
        client.set_url_encode(false);
        const auto url = json::parse(client.Get("/auth/url")->body)["url"].get<std::string>();
        // Takes everything after "state=", which works as long as the state is the last parameter
        // of the address.
        const auto state = url.substr(url.find("state=") + 6);
        const auto consent = client.Post("/auth/consent", "state=" + state + "&user=" + std::string(kMember),
                                         "application/x-www-form-urlencoded");
        // The client does not follow redirects by default, so the Location header can be read
        // here.
        const auto location = consent->get_header_value("Location");
        // Skips the five characters of "code=". The code ends at the next "&"; without one the
        // length is huge and substr stops at the end of the string. From "?code=abc&state=s" this
        // takes "abc".
        const auto code_at = location.find("code=") + 5;
        const auto code = location.substr(code_at, location.find('&', code_at) - code_at);
        const auto exchanged = client.Post("/auth/exchange", json{{"code", code}}.dump(), "application/json");
        return json::parse(exchanged->body)["token"].get<std::string>();
    }

    // Signs in at the first call and keeps the token for later ones, while the catalog is fetched
    // afresh each time. A failed fetch is reported and gives an empty catalog, so callers need no
    // check of their own.
    Catalog catalog() {
        if (!token_) token_ = token();
        auto catalog = fetch_catalog(url(), token_, false);
        EXPECT_TRUE(catalog) << catalog.error().text;
        return catalog ? std::move(*catalog) : Catalog{};
    }

    ModSet set_named(std::string_view name) {
        // The loop binds to a member of the temporary catalog, which keeps the whole catalog alive
        // until the loop ends. The set is returned as a copy.
        for (auto& set : catalog().sets) {
            if (set.name == name) return set;
        }
        ADD_FAILURE() << "no set " << name;
        return {};
    }

    SetJob job_for(ModSet set, const fs::path& folder, bool remove_extras = false) {
        SetJob job;
        job.set = std::move(set);
        // Must come before the token is copied below: in a new SetCommunity it is this call that
        // signs in and fills token_.
        job.catalog = catalog().mods;
        job.folder = utf8_from_path(folder);
        job.token = token_;
        job.remove_extras = remove_extras;
        job.game_server_address = std::string(kServerAddress);
        // A constant clock, so the job does not depend on when the test runs.
        job.clock_seconds = 1767225600;
        return job;
    }

    Outcome<SetJobDone> run(SetJob job, JobControl& control) {
        return jobs_.set_job(std::move(job), control);
    }
    // For tests that neither watch the progress nor cancel.
    Outcome<SetJobDone> run(SetJob job) {
        JobControl control;
        return run(std::move(job), control);
    }

  private:
    // The order of the members matters: the server's content path is built from root_, so root_
    // comes first. On destruction the server goes before the folders it serves from.
    TempFolder root_;
    TempFolder config_;
    community::CommunityServer server_;
    Jobs jobs_;
    std::optional<std::string> token_;
};

// A json object keeps its keys sorted, so the result is in alphabetical order however the object
// was filled.
std::vector<std::string> keys_of(const json& object) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : object.items()) keys.push_back(key);
    return keys;
}

// Runs twice, with a new server and game folder each time, so that the two runs differ in one flag
// and what it does to x.
TEST(SetJob, OneJobBringsTheFolderToTheSetWithTheRegion) {
    for (const bool remove_extras : {false, true}) {
        SCOPED_TRACE(remove_extras ? "also removing the mods not in the set"
                                   : "keeping the mod not in the set");
        SetCommunity community;
        const auto set = community.set_named("Friday night");
        const auto catalog = community.catalog();
        const auto before = plan_set(set, catalog.mods, read_folder_state(community.game(), kServerAddress));
        // The six are the region, c and d to install, a and b to update, and x, which is in the
        // folder but not in the set.
        EXPECT_EQ(set_state_line(before),
                  "Friday night: 6 to do (the region, 2 to install, 2 to update, 1 not in the set)");
        std::vector<unsigned> steps;
        // The callback refers to the control it is handed to, so it sees the progress as it stands
        // at each report.
        JobControl control([&] {
            const auto progress = control.progress();
            // Notes a step when its number changes: reports for 1, 1, 2, 2, 3 become 1, 2, 3.
            // Reports without a package count are passed over.
            if (progress.packages > 0 && (steps.empty() || steps.back() != progress.package))
                steps.push_back(progress.package);
        });
        auto done = community.run(community.job_for(set, community.game(), remove_extras), control);
        ASSERT_TRUE(done) << done.error();
        EXPECT_EQ(done->text, "Ready for Friday night");
        EXPECT_EQ(done->detail, remove_extras ? "region installed, 2 installed, 2 updated, 1 removed"
                                              : "region installed, 2 installed, 2 updated");
        // One bar for the whole job: the region, then each of the four packages.
        EXPECT_EQ(steps, (std::vector<unsigned>{1, 2, 3, 4, 5}));

        const auto game = community.game();
        // In alphabetical order, as keys_of() gives them.
        const std::vector<std::string> expected_ids = remove_extras
                                                          ? std::vector<std::string>{"a", "b", "c", "d"}
                                                          : std::vector<std::string>{"a", "b", "c", "d", "x"};
        EXPECT_EQ(keys_of(read_installed_record(game)), expected_ids);
        ModVersions versions{{"a", "2.0"}, {"b", "2.0"}, {"c", "2.0"}, {"d", "2.0"}};
        if (!remove_extras) versions["x"] = "1.0";
        EXPECT_EQ(read_mod_versions(game), versions);
        for (const auto& [id, files] : new_packages()) {
            for (const auto& file : files) {
                // x must be gone after a run that removes extras; the files of the other mods must
                // be there with the content of 2.0.
                const bool there = id != "x" || !remove_extras;
                EXPECT_EQ(fs::exists(game / file.name), there) << file.name;
                if (there) {
                    EXPECT_EQ(testing::read_whole_file(game / file.name), file.content) << file.name;
                }
            }
        }
        // The record lists this file for a at 1.0, and 2.0 does not bring it. Updating by
        // overwriting alone would leave it in the folder.
        EXPECT_FALSE(fs::exists(game / "BepInEx/plugins/AlphaOld.dll"));
        EXPECT_TRUE(fs::exists(game / "BepInEx/plugins/VortelinRegions.dll"));
        // The state is read from disk again. The plan made from it for the same set now has
        // nothing left to do, where the one made before the job had six things.
        const auto after = read_folder_state(game, kServerAddress);
        EXPECT_EQ(after.check.check, GameCheck::RegionInstalled);
        EXPECT_EQ(set_state_line(plan_set(set, catalog.mods, after)), "Tonight: Friday night \u2014 ready");
        EXPECT_TRUE(testing::staging_settles(game));

        // Once more: nothing to do.
        auto again = community.run(community.job_for(set, game, remove_extras));
        ASSERT_TRUE(again) << again.error();
        EXPECT_EQ(again->detail, "already matched the set");
    }
}

// A file that cannot be removed does not fail the job. It succeeds, says so in a note, and keeps
// in the record what is still there.
TEST(SetJob, AnExtraModsFileThatCannotGoStaysRecorded) {
    SetCommunity community;
    const auto game = community.game();
    // A folder stands where the record says x placed a file: as Remove does, that file stays recorded.
    auto record = read_installed_record(game);
    record["x"].push_back("BepInEx/plugins/ExtraData");
    ASSERT_TRUE(write_installed_record(game, record));
    ASSERT_TRUE(create_folders(game / "BepInEx/plugins/ExtraData"));
    auto done = community.run(community.job_for(community.set_named("Practice"), game, true));
    ASSERT_TRUE(done) << done.error();
    // Extra.dll went, but x as a whole did not, so it is not counted as removed.
    EXPECT_EQ(done->removed, 0u);
    EXPECT_EQ(done->notes,
              std::vector<std::string>{"Mod x: 1 file could not be removed (BepInEx/plugins/ExtraData: a "
                                       "folder is in its place)"});
    // The record shrinks to the one path still in the way, and x keeps its version below, so a
    // later removal still knows what belongs to it.
    EXPECT_EQ(read_installed_record(game)["x"], json::array({"BepInEx/plugins/ExtraData"}));
    EXPECT_FALSE(fs::exists(game / "BepInEx/plugins/Extra.dll"));
    EXPECT_EQ(read_mod_versions(game).at("x"), "1.0");
}

TEST(SetJob, AFailureOrACancelMidWayLeavesTheFolderAsItWas) {
    // The job's steps: the region's plugins, then the packages in the set's order, installs first: c,
    // d, then the updates a, b. The third package is a's.
    const auto corrupt_third = [](const fs::path& content) {
        const auto path = content / "files/mods/a-2.0.zip";
        auto bytes = testing::read_whole_file(path);
        // Flipping bits with a mask that is not zero gives a different byte whatever was there.
        // The length stays the same, so the download itself succeeds and only the digest is wrong.
        bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x55);
        ASSERT_TRUE(write_file(path, std::string_view(bytes)));
    };
    // failure is the start of the message, since a read error goes on with a reason this test does
    // not fix. cancel_on_third counts the region as a step when the set has one.
    struct Case {
        std::string_view name;
        ServerSetup setup;
        std::string set;
        bool cancel_on_third = false;
        std::string failure;
    };
    // With the region the numbered steps are region, c, d, a, b, so the third is d; for "Practice"
    // they are c, d, a, b, so the third is a. Either way earlier steps are done when the cancel
    // comes, and the folder must show none of them.
    const Case cases[] = {
        {"a bad digest on the third package",
         {.after_signing = corrupt_third},
         "Friday night",
         false,
         "Mod a failed the integrity check"},
        {"a body cut short, every time",
         {.faults = {.drop_at = 100'000, .times = 0, .file = "mods/a-2.0.zip"}},
         "Friday night",
         false,
         "could not read Mod a: "},
        {"a cancel on the third step", {}, "Friday night", true, "Cancelled"},
        {"a cancel without the region", {}, "Practice", true, "Cancelled"},
        {"a package the community did not sign, with the region asked for",
         {.signed_targets =
              [](std::vector<signing::TargetFile>& targets) {
                  // The package is taken out of the signed list alone. The catalog still names it
                  // with the right digest and the server still sends it, so the missing signature
                  // is the one reason to refuse.
                  std::erase_if(targets, [](const auto& target) { return target.path == "mods/d-2.0.zip"; });
              }},
         "Friday night",
         false,
         "Mod d is not signed by the community"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        SetCommunity community(test.setup);
        // Covers the whole game folder with the launcher's own records, so a version or file list
        // written too early would show as well.
        const auto before = snapshot(community.game());
        // Declared before it is assigned, because the callback needs the pointer. It is captured
        // by reference, so by the time the job reports progress it points to the finished control.
        std::shared_ptr<JobControl> control;
        control = std::make_shared<JobControl>([&] {
            if (test.cancel_on_third && control->progress().package == 3) control->cancel();
        });
        auto done =
            community.run(community.job_for(community.set_named(test.set), community.game()), *control);
        ASSERT_FALSE(done);
        EXPECT_TRUE(done.error().starts_with(test.failure)) << done.error();
        EXPECT_EQ(snapshot(community.game()), before);
    }
}

// The code's text is what travels from host to player: the host's folder becomes a set, the set a
// text, and the player's folder is brought to what that text says.
TEST(SetJob, APastedCodeReproducesTheHostsFolderOrChangesNothing) {
    SetCommunity community;
    TempFolder host;
    community.write_game(host.path());
    // Extras are kept here, so the host ends with a to d at 2.0 and still has x at 1.0.
    ASSERT_TRUE(community.run(community.job_for(community.set_named("Friday night"), host.path())));
    const auto host_state = read_folder_state(host.path(), kServerAddress);
    auto shared = set_of_folder("Host", host_state);
    ASSERT_TRUE(shared) << shared.error();
    const auto code = set_code_text(shared->set);

    auto pasted = parse_set_code(code);
    ASSERT_TRUE(pasted) << pasted.error();
    const auto catalog = community.catalog();
    const auto plan = plan_set(*pasted, catalog.mods, read_folder_state(community.game(), kServerAddress));
    EXPECT_TRUE(plan.doable()) << set_state_line(plan);
    // Removes extras, yet the player must end with the same mods as the host, x among them. So the
    // code has to carry x although no set on the server does.
    auto done = community.run(community.job_for(*pasted, community.game(), true));
    ASSERT_TRUE(done) << done.error();
    const auto player = read_folder_state(community.game(), kServerAddress);
    EXPECT_EQ(player.installed, host_state.installed);
    EXPECT_EQ(player.versions, host_state.versions);
    EXPECT_EQ(player.check.check, host_state.check.check);

    // A host on a version the server no longer serves: named, and nothing changes.
    auto older = shared->set;
    // The first mod is a, which the server offers at 2.0 only.
    older.mods[0].version = "1.0";
    auto stale = parse_set_code(set_code_text(older));
    ASSERT_TRUE(stale) << stale.error();
    // A new folder as the player first had it, since the job above has already changed the other
    // one.
    TempFolder other;
    community.write_game(other.path());
    const auto before = snapshot(other.path());
    // The plan names the obstacle before anything runs, and the job below fails with the same
    // words.
    EXPECT_EQ(plan_set(*stale, catalog.mods, read_folder_state(other.path(), kServerAddress)).cannot_have,
              std::vector<std::string>{"the server no longer serves v1.0 of Mod a"});
    auto refused = community.run(community.job_for(*stale, other.path()));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "the server no longer serves v1.0 of Mod a");
    EXPECT_EQ(snapshot(other.path()), before);
}

TEST(SetsOnTheServer, GoToSignedInPlayersTheirRolesAllow) {
    SetCommunity community;
    httplib::Client client("127.0.0.1", std::stoi(community.url().substr(community.url().rfind(':') + 1)));
    const auto anonymous = json::parse(client.Get("/catalog")->body);
    // Without a token the key is missing altogether, which is different from an empty list.
    EXPECT_FALSE(anonymous.contains("sets"));
    const auto member = json::parse(client.Get("/catalog?token=" + community.token())->body);
    ASSERT_TRUE(member.contains("sets"));
    std::vector<std::string> names;
    for (const auto& set : member["sets"]) {
        names.push_back(set["name"]);
        // The roles decide who gets a set and are left out of what the player receives.
        EXPECT_FALSE(set.contains("roles"));
    }
    // "Staff night" is withheld, as the member is no Moderator.
    EXPECT_EQ(names, (std::vector<std::string>{"Friday night", "Practice"}));

    // A content folder without sets answers as it always did.
    auto catalog = json::parse(testing::read_whole_file(community.content() / "catalog.json"));
    // Changed on disk while the server runs, and the next request must already show it.
    catalog.erase("sets");
    ASSERT_TRUE(write_file(community.content() / "catalog.json", std::string_view(catalog.dump())));
    const auto without = json::parse(client.Get("/catalog?token=" + community.token())->body);
    // With no sets in the content even a signed-in player gets no such key.
    EXPECT_EQ(keys_of(without), (std::vector<std::string>{"games", "mods"}));
}

// Checks the demo content as files, without starting a server: its set must be readable by the
// launcher's own parser and agree with the catalog beside it.
TEST(SetsOnTheServer, TheDemoPublishesFridayNight) {
    TempFolder folder;
    ASSERT_TRUE(demo::make_demo_content(folder.path()));
    const auto catalog = json::parse(testing::read_whole_file(folder / "content/catalog.json"));
    const auto sets = sets_from_json(catalog);
    // A set the parser could not use would be listed here instead of just being absent.
    EXPECT_TRUE(sets.dropped.empty());
    ASSERT_EQ(sets.sets.size(), 1u);
    EXPECT_EQ(sets.sets[0].name, demo::kDemoSetName);
    EXPECT_TRUE(sets.sets[0].region);
    // Its mods at the catalog's versions.
    for (const auto& mod : sets.sets[0].mods) {
        // Without this flag a mod missing from the catalog would pass, since no version would ever
        // be compared.
        bool found = false;
        for (const auto& entry : catalog["mods"]) {
            if (entry["id"] == mod.id) {
                found = true;
                EXPECT_EQ(entry["version"], mod.version);
            }
        }
        EXPECT_TRUE(found) << mod.id;
    }
}

}  // namespace
}  // namespace vortelin
