// The community's signed list of targets, through the real jobs of a build that trusts the demo
// key, against the reference server serving the demo content.
#include "update/community_targets.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>

#include "app/launcher_app.hpp"
#include "app/services.hpp"
#include "community_server/community_server.hpp"
#include "demo_content/demo_content.hpp"
#include "mods/mod_versions.hpp"
#include "support/fake_services.hpp"
#include "support/files.hpp"
#include "support/sha256.hpp"
#include "support/temp_folder.hpp"
#include "targets_list.hpp"

namespace vortelin {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::TempFolder;

constexpr std::int64_t kDay = 24 * 60 * 60;

std::int64_t now() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Every file and folder below root with what it holds, once a failed job's staging folder has
// gone: a refused job must leave the folder as it was.
std::map<std::string, std::string> snapshot(const fs::path& root) {
    EXPECT_TRUE(testing::staging_settles(root));
    std::map<std::string, std::string> tree;
    for (const auto& item : fs::recursive_directory_iterator(root)) {
        const auto name = item.path().lexically_relative(root).generic_string();
        if (item.is_directory()) {
            tree[name] = "<folder>";
        } else {
            const auto bytes = *read_file(item.path());
            tree[name] = std::string(bytes.begin(), bytes.end());
        }
    }
    return tree;
}

// The demo served by the reference server, and the real jobs of a build that trusts the demo key.
class SignedDemo {
  public:
    SignedDemo() {
        EXPECT_TRUE(demo::make_demo_content(folder_.path()));
        EXPECT_TRUE(server_.start());
        jobs_ = real_jobs(server_.public_url(), config_.path(), {},
                          Trust{{*minisign::parse_public_key(demo::demo_release_public_key())}, true});
    }

    fs::path content() const { return folder_ / "content"; }
    fs::path game() const { return folder_ / "game"; }
    const TempFolder& config() const { return config_; }
    std::string url() const { return server_.public_url(); }

    std::vector<signing::TargetFile> published() const { return *signing::published_targets(content()); }

    void sign(const std::vector<signing::TargetFile>& targets, std::uint64_t version, std::int64_t expires,
              const signing::SecretKey& key = *demo::demo_release_key()) const {
        ASSERT_TRUE(signing::write_signed_targets(key, content(), targets, version, expires, now()));
    }

    // A user of the demo, signed in as the launcher's browser would.
    std::string token(std::string_view user) const {
        httplib::Client client("127.0.0.1", server_.port());
        client.set_url_encode(false);
        const auto url = json::parse(client.Get("/auth/url")->body)["url"].get<std::string>();
        const auto state = url.substr(url.find("state=") + 6);
        const auto consent = client.Post("/auth/consent", "state=" + state + "&user=" + std::string(user),
                                         "application/x-www-form-urlencoded");
        const auto location = consent->get_header_value("Location");
        const auto code_at = location.find("code=") + 5;
        const auto code = location.substr(code_at, location.find('&', code_at) - code_at);
        const auto exchanged = client.Post("/auth/exchange", json{{"code", code}}.dump(), "application/json");
        return json::parse(exchanged->body)["token"].get<std::string>();
    }

    // The mod job a row's button starts for the mod as the catalog has it, with the catalog's game
    // package when asked.
    Outcome<ModJobDone> install(std::string_view id, std::optional<std::string> token = std::nullopt,
                                bool with_game = false) {
        auto catalog = fetch_catalog(url(), token, false);
        EXPECT_TRUE(catalog);
        if (!catalog) return Failure("no catalog");
        ModJob job;
        for (const auto& mod : catalog->mods) {
            if (mod.id == id) job.mod = mod;
        }
        EXPECT_EQ(job.mod.id, id);
        if (with_game) job.game = catalog->games.front();
        job.folder = utf8_from_path(game());
        job.token = std::move(token);
        job.update = read_mod_versions(game()).contains(std::string(id));
        JobControl control;
        return jobs_.mod_job(std::move(job), control);
    }

    Outcome<void> install_region_plugins() {
        JobControl control;
        auto download = jobs_.fetch_plugins(game(), "2021.4.12", control);
        if (!download) return Failure(std::move(download.error()));
        return write_plugins(*download);
    }

  private:
    TempFolder folder_;
    community::CommunityServer server_{{.content = folder_ / "content", .log = [](const std::string&) {}}};
    TempFolder config_;
    Jobs jobs_;
};

std::string failure_of(const Outcome<ModJobDone>& done) {
    return done ? std::string("installed") : done.error();
}

std::vector<signing::TargetFile> without(std::vector<signing::TargetFile> targets, std::string_view path) {
    std::erase_if(targets, [&](const signing::TargetFile& target) { return target.path == path; });
    return targets;
}

TEST(SignedTargets, ABadListRefusesEveryInstallWithItsText) {
    const auto signed_by_another_key = [](SignedDemo& demo) {
        demo.sign(demo.published(), 2, now() + 30 * kDay, *signing::generate_key());
    };
    const auto expired = [](SignedDemo& demo) { demo.sign(demo.published(), 2, 1767225600 - 8 * kDay); };
    const auto older_than_seen = [](SignedDemo& demo) {
        demo.config().write("community-targets.json", R"({"version":5})");
        demo.sign(demo.published(), 4, now() + 30 * kDay);
    };
    const auto catalog_digest_differs = [](SignedDemo& demo) {
        // The server publishes other bytes and names their digest in its catalog: it is not what the
        // community signed.
        const std::string swapped = "not the signed package";
        const auto path = demo.content() / "files/mods/region-tools-1.2.0.zip";
        ASSERT_TRUE(write_file(path, swapped));
        auto catalog = json::parse(*read_text_file(demo.content() / "catalog.json"));
        for (auto& mod : catalog["mods"]) {
            if (mod["id"] == demo::kOpenModId) {
                mod["sha256"] =
                    sha256_hex({reinterpret_cast<const std::uint8_t*>(swapped.data()), swapped.size()});
            }
        }
        ASSERT_TRUE(write_file(demo.content() / "catalog.json", catalog.dump()));
    };
    const auto file_swapped_catalog_silent = [](SignedDemo& demo) {
        ASSERT_TRUE(write_file(demo.content() / "files/mods/region-tools-1.2.0.zip", "other bytes"));
        auto catalog = json::parse(*read_text_file(demo.content() / "catalog.json"));
        for (auto& mod : catalog["mods"]) mod["sha256"] = "";
        ASSERT_TRUE(write_file(demo.content() / "catalog.json", catalog.dump()));
    };
    const auto file_grown = [](SignedDemo& demo) {
        const auto path = demo.content() / "files/mods/region-tools-1.2.0.zip";
        auto bytes = *read_file(path);
        bytes.resize(bytes.size() + 4096, 0);
        ASSERT_TRUE(write_file(path, bytes));
        auto catalog = json::parse(*read_text_file(demo.content() / "catalog.json"));
        for (auto& mod : catalog["mods"]) mod["sha256"] = "";
        ASSERT_TRUE(write_file(demo.content() / "catalog.json", catalog.dump()));
    };
    const auto signed_size = [] {
        SignedDemo probe;
        for (const auto& target : probe.published()) {
            if (target.path == "mods/region-tools-1.2.0.zip") return std::to_string(target.size);
        }
        return std::string("?");
    }();
    const auto unsigned_list = [](SignedDemo& demo) { fs::remove(demo.content() / "targets.json.minisig"); };
    const auto no_list = [](SignedDemo& demo) {
        fs::remove(demo.content() / "targets.json");
        fs::remove(demo.content() / "targets.json.minisig");
    };
    const auto edited_after_signing = [](SignedDemo& demo) {
        auto list = json::parse(*read_text_file(demo.content() / "targets.json"));
        list["version"] = 9;
        ASSERT_TRUE(write_file(demo.content() / "targets.json", list.dump(2) + "\n"));
    };
    const auto signature_of_another_file = [](SignedDemo& demo) {
        const auto list = *read_text_file(demo.content() / "targets.json");
        const auto signature = signing::sign(
            *demo::demo_release_key(), {reinterpret_cast<const std::uint8_t*>(list.data()), list.size()},
            signing::default_trusted_comment("Vortelin-Launcher-1.5.0.exe", now()));
        ASSERT_TRUE(write_file(demo.content() / "targets.json.minisig", signature));
    };
    const auto numbered_zero = [](SignedDemo& demo) { demo.sign(demo.published(), 0, now() + 30 * kDay); };

    struct Case {
        std::string name;
        std::function<void(SignedDemo&)> make;
        std::string text;
        bool plugins_refused;  // the list itself is refused: the region's plugins too
    };
    const std::vector<Case> cases{
        {"a list signed by another key", signed_by_another_key,
         "the community's package list is not signed by a key this launcher trusts", true},
        {"a list expired more than 7 days ago", expired,
         "the community's package list expired on 2025-12-24T00:00:00Z, more than 7 days ago: the "
         "community has to sign it again",
         true},
        {"a list older than one seen", older_than_seen,
         "the community's package list (number 4) is older than one this launcher has seen (number 5)", true},
        {"a catalog digest other than the signed one", catalog_digest_differs,
         "Region Tools is not the package the community signed", false},
        {"a swapped file the catalog gives no digest for", file_swapped_catalog_silent,
         "Region Tools failed the integrity check", false},
        {"a file longer than signed", file_grown,
         "could not download Region Tools: the server sends more than the " + signed_size + " bytes expected",
         false},
        {"no signature", unsigned_list, "the community's package list is not signed", true},
        {"no list", no_list, "the community server publishes no signed package list", true},
        {"a list edited after signing", edited_after_signing,
         "the community's package list does not match its signature", true},
        {"the signature of another file", signature_of_another_file,
         "the community's package list carries the signature of another file", true},
        {"a list numbered 0", numbered_zero,
         "the community's package list is invalid: \"version\" is not a whole number of 1 or more", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SignedDemo demo;
        c.make(demo);
        const auto before = snapshot(demo.game());
        EXPECT_EQ(failure_of(demo.install(demo::kOpenModId)), c.text);
        EXPECT_EQ(snapshot(demo.game()), before);
        if (c.plugins_refused) {
            const auto plugins = demo.install_region_plugins();
            EXPECT_EQ(plugins ? "installed" : plugins.error(), c.text);
            EXPECT_EQ(snapshot(demo.game()), before);
        }
        if (c.name == "a list older than one seen") {
            EXPECT_EQ(seen_targets_version(demo.config().path()), 5u);
        }
    }
}

TEST(SignedTargets, AnEntryMissingRefusesThatPackageAlone) {
    SignedDemo demo;
    const auto moderator = demo.token(demo::kModeratorId);
    demo.sign(without(without(without(demo.published(), "mods/staff-tools-2.1.0.zip"),
                              "games/among-us-2021.3.5.zip"),
                      "VortelinNetFix.dll"),
              2, now() + 30 * kDay);
    const auto before = snapshot(demo.game());
    EXPECT_EQ(failure_of(demo.install(demo::kModeratorModId, moderator)),
              "Staff Tools is not signed by the community");
    EXPECT_EQ(failure_of(demo.install(demo::kMemberModId, moderator, true)),
              "Among Us 2021.3.5 is not signed by the community");
    const auto plugins = demo.install_region_plugins();
    EXPECT_EQ(plugins ? "installed" : plugins.error(), "VortelinNetFix.dll is not signed by the community");
    EXPECT_EQ(snapshot(demo.game()), before);

    // What the list names still installs.
    EXPECT_EQ(failure_of(demo.install(demo::kOpenModId, moderator)), "installed");
    EXPECT_EQ(read_mod_versions(demo.game()).at(std::string(demo::kOpenModId)), "1.2.0");
}

TEST(SignedTargets, TheDemoInstallsEverythingAndTheNumberIsKept) {
    SignedDemo demo;
    const auto moderator = demo.token(demo::kModeratorId);
    EXPECT_EQ(failure_of(demo.install(demo::kOpenModId, moderator)), "installed");
    EXPECT_EQ(failure_of(demo.install(demo::kModeratorModId, moderator)), "installed");
    EXPECT_EQ(failure_of(demo.install(demo::kMemberModId, moderator, true)), "installed");
    EXPECT_TRUE(demo.install_region_plugins());
    EXPECT_TRUE(fs::exists(demo.game() / "BepInEx/plugins/VortelinNetFix.dll"));
    EXPECT_TRUE(fs::exists(demo.game() / "2021.3.5-Classic-Lobby-0.9.0/Among Us.exe"));
    EXPECT_EQ(seen_targets_version(demo.config().path()), 1u);

    // A newer list is remembered; the same number again is fine, and a list past its expiry by
    // less than the grace still counts.
    demo.sign(demo.published(), 3, now() - 6 * kDay);
    EXPECT_EQ(failure_of(demo.install(demo::kModeratorModId, moderator)), "installed");
    EXPECT_EQ(seen_targets_version(demo.config().path()), 3u);
    EXPECT_EQ(failure_of(demo.install(demo::kModeratorModId, moderator)), "installed");
    demo.sign(demo.published(), 2, now() + 30 * kDay);
    EXPECT_EQ(failure_of(demo.install(demo::kModeratorModId, moderator)),
              "the community's package list (number 2) is older than one this launcher has seen (number 3)");
}

// In the window: the refusal is the status line's text, and the row offers its Update again.
TEST(SignedTargets, TheWindowShowsTheRefusal) {
    TempFolder folder;
    ASSERT_TRUE(demo::make_demo_content(folder.path()));
    fs::remove(folder / "content/targets.json.minisig");
    community::CommunityServer server({.content = folder / "content", .log = [](const std::string&) {}});
    ASSERT_TRUE(server.start());
    TempFolder config;
    auto services = testing::fake_services(config.path());
    services.jobs = real_jobs(server.public_url(), config.path(), {},
                              Trust{{*minisign::parse_public_key(demo::demo_release_public_key())}, true});
    services.jobs.check_release = [] { return std::optional<LauncherRelease>(); };
    services.jobs.find_games = [] { return std::vector<FoundGame>{}; };
    config.write("settings.json", json{{"gameFolder", utf8_from_path(folder / "game")}}.dump());
    LauncherApp app(std::move(services));
    testing::finish_tasks(app);
    app.click_tab(Tab::Mods);
    testing::finish_tasks(app);
    ASSERT_TRUE(app.account().catalog_mods());
    const auto mod = app.account().catalog_mods()->front();
    const auto before = snapshot(folder / "game");
    app.mods().press_mod_update(mod, *app.mods().installed_mods());
    testing::finish_tasks(app);
    EXPECT_EQ(app.status(), StatusLine::error("the community's package list is not signed"));
    EXPECT_TRUE(app.mods().mod_row(mod, *app.mods().installed_mods()).update_enabled);
    EXPECT_EQ(snapshot(folder / "game"), before);
}

// A build without keys works as before: no list is asked for.
TEST(SignedTargets, ABuildWithoutKeysNeedsNoList) {
    TempFolder folder;
    ASSERT_TRUE(demo::make_demo_content(folder.path()));
    fs::remove(folder / "content/targets.json");
    fs::remove(folder / "content/targets.json.minisig");
    community::CommunityServer server({.content = folder / "content", .log = [](const std::string&) {}});
    ASSERT_TRUE(server.start());
    TempFolder config;
    auto jobs = real_jobs(server.public_url(), config.path());
    auto catalog = fetch_catalog(server.public_url(), std::nullopt, false);
    ASSERT_TRUE(catalog);
    ModJob job{.mod = catalog->mods.front(), .folder = utf8_from_path(folder / "game"), .update = true};
    JobControl control;
    EXPECT_TRUE(jobs.mod_job(job, control));
    JobControl plugins_control;
    EXPECT_TRUE(jobs.fetch_plugins(folder / "game", "2021.4.12", plugins_control));
    EXPECT_FALSE(fs::exists(config / "community-targets.json"));
}

TEST(SignedTargets, TheListIsReadStrictly) {
    const auto digest = std::string(64, 'a');
    const auto list = [&](json targets, json version = 1, json expires = "2030-01-01T00:00:00Z") {
        return json{{"expires", expires}, {"targets", targets}, {"version", version}}.dump();
    };
    struct Case {
        std::string name;
        std::string text;
        std::string failure;  // empty: read
    };
    const std::vector<Case> cases{
        {"a whole list", list({{"mods/a.zip", {{"sha256", digest}, {"size", 5}}}}), ""},
        {"no targets", list(json::object()), ""},
        {"a number that is no whole number", list(json::object(), 1.5),
         "\"version\" is not a whole number of 1 or more"},
        {"a negative number", list(json::object(), -3), "\"version\" is not a whole number of 1 or more"},
        {"an expiry in another form", list(json::object(), 1, "2030-01-01"),
         "\"expires\" is not a time of the form 2027-03-01T00:00:00Z"},
        {"an expiry on no day", list(json::object(), 1, "2030-02-30T00:00:00Z"),
         "\"expires\" is not a time of the form 2027-03-01T00:00:00Z"},
        {"an upper-case digest", list({{"a.dll", {{"sha256", std::string(64, 'A')}, {"size", 5}}}}),
         "a.dll: \"sha256\" is not 64 lowercase hex digits"},
        {"no size", list({{"a.dll", {{"sha256", digest}}}}), "a.dll: \"size\" is not a whole number"},
        {"a size as text", list({{"a.dll", {{"sha256", digest}, {"size", "5"}}}}),
         "a.dll: \"size\" is not a whole number"},
        {"targets as a list", list(json::array()), "no \"targets\" object"},
        {"no JSON", "{", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto read = parse_signed_targets(c.text);
        if (c.name == "no JSON") {
            EXPECT_FALSE(read);
        } else if (c.failure.empty()) {
            EXPECT_TRUE(read) << (read ? "" : read.error());
        } else {
            EXPECT_EQ(read ? "read" : read.error(), c.failure);
        }
    }
    EXPECT_EQ(parse_utc_time("2036-01-01T00:00:00Z"), 2082758400);
    EXPECT_EQ(utc_time_text(2082758400), "2036-01-01T00:00:00Z");
}

}  // namespace
}  // namespace vortelin
