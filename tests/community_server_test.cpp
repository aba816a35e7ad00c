#include "community_server/community_server.hpp"

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "demo_content/demo_content.hpp"
#include "net/download.hpp"
#include "server/sign_in.hpp"
#include "support/free_port.hpp"
#include "support/json_text.hpp"
#include "support/temp_folder.hpp"
#include "update/release_signature.hpp"

namespace vortelin::community {
namespace {

using nlohmann::json;
using testing::TempFolder;

std::string digest_of(const std::string& bytes) {
    return sha256_hex({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

// The server over a fresh copy of the demo content, on a port the system picks.
class CommunityServerTest : public ::testing::Test {
  protected:
    void SetUp() override { start(std::chrono::hours(1)); }

    void start(std::chrono::seconds token_lifetime) {
        server_.reset();
        ASSERT_TRUE(demo::make_demo_content(folder_.path()).has_value());
        server_ = std::make_unique<CommunityServer>(ServerOptions{
            .content = folder_ / "content",
            .token_lifetime = token_lifetime,
            .log =
                [this](const std::string& line) {
                    std::lock_guard lock(log_mutex_);
                    log_ += line + "\n";
                },
        });
        ASSERT_TRUE(server_->start().has_value());
        client_ = std::make_unique<httplib::Client>("127.0.0.1", server_->port());
        client_->set_url_encode(false);  // send the targets exactly as written
    }

    int status_of(const std::string& target) {
        auto answer = client_->Get(target);
        return answer ? answer->status : -1;
    }

    json get_json(const std::string& target) {
        auto answer = client_->Get(target);
        EXPECT_TRUE(answer && answer->status == 200) << target;
        return answer ? json::parse(answer->body) : json();
    }

    std::string get_bytes(const std::string& target) {
        auto answer = client_->Get(target);
        EXPECT_TRUE(answer && answer->status == 200) << target;
        return answer ? answer->body : "";
    }

    // The login address's state: what the launcher's browser would carry to the consent page.
    std::string login_state() {
        const auto url = get_json("/auth/url")["url"].get<std::string>();
        const auto prefix = server_->public_url() + "/auth/consent?state=";
        EXPECT_TRUE(url.starts_with(prefix)) << url;
        return url.substr(prefix.size());
    }

    // Consents as the user, as the page's "Authorize" button does; the code from the redirect.
    std::string consent_code(std::string_view user_id) {
        const auto state = login_state();
        auto answer = client_->Post("/auth/consent", "state=" + state + "&user=" + std::string(user_id),
                                    "application/x-www-form-urlencoded");
        EXPECT_TRUE(answer && answer->status == 302);
        if (!answer) return "";
        const auto location = answer->get_header_value("Location");
        const std::string prefix = "http://127.0.0.1:41720/callback?code=";
        EXPECT_TRUE(location.starts_with(prefix)) << location;
        EXPECT_TRUE(location.ends_with("&state=" + state)) << location;
        return location.substr(prefix.size(), location.find('&') - prefix.size());
    }

    httplib::Result exchange(const std::string& code, std::optional<std::string> verifier = std::nullopt) {
        json body{{"code", code}};
        if (verifier) body["code_verifier"] = *verifier;
        return client_->Post("/auth/exchange", to_compact_json(body), "application/json");
    }

    std::string sign_in(std::string_view user_id) {
        auto answer = exchange(consent_code(user_id));
        EXPECT_TRUE(answer && answer->status == 200);
        return answer ? json::parse(answer->body)["token"].get<std::string>() : "";
    }

    std::vector<std::string> catalog_ids(const std::string& target) {
        std::vector<std::string> ids;
        const auto catalog = get_json(target);
        for (const auto& mod : catalog["mods"]) ids.push_back(mod["id"]);
        return ids;
    }

    void set_roles(std::string_view user_id, std::optional<std::vector<std::string>> roles) {
        auto users = json::parse(folder_.read("content/users.json"));
        auto& list = users["users"];
        for (auto user = list.begin(); user != list.end(); ++user) {
            if ((*user)["id"] != user_id) continue;
            if (roles) {
                (*user)["roles"] = *roles;
            } else {
                list.erase(user);
            }
            break;
        }
        folder_.write("content/users.json", users.dump());
    }

    std::string log() {
        std::lock_guard lock(log_mutex_);
        return log_;
    }

    // The server goes first, so no late log line finds the log gone.
    TempFolder folder_;
    std::mutex log_mutex_;
    std::string log_;
    std::unique_ptr<CommunityServer> server_;
    std::unique_ptr<httplib::Client> client_;
};

TEST_F(CommunityServerTest, CatalogListsWhatTheTokensRolesAllow) {
    EXPECT_EQ(catalog_ids("/catalog"), std::vector<std::string>{"region-tools"});
    struct Case {
        std::string_view user;
        std::vector<std::string> ids;
    };
    for (const auto& [user, ids] :
         {Case{demo::kNewcomerId, {"region-tools"}}, Case{demo::kMemberId, {"region-tools", "classic-lobby"}},
          Case{demo::kModeratorId, {"region-tools", "classic-lobby", "staff-tools"}}}) {
        SCOPED_TRACE(user);
        EXPECT_EQ(catalog_ids("/catalog?token=" + sign_in(user)), ids);
    }
    const auto catalog = get_json("/catalog");
    ASSERT_EQ(catalog["games"].size(), 1u);
    EXPECT_EQ(catalog["games"][0]["version"], "2021.3.5");
    EXPECT_FALSE(catalog["mods"][0].contains("roles"));
}

TEST_F(CommunityServerTest, UnknownTokensAreRefused) {
    for (const auto* target : {"/catalog?token=nope", "/catalog?token=", "/catalog?token=nope&refresh=1",
                               "/download/region-tools?token=nope", "/download/region-tools"}) {
        SCOPED_TRACE(target);
        EXPECT_EQ(status_of(target), 401);
    }
}

TEST_F(CommunityServerTest, ExpiredTokensAreRefused) {
    start(std::chrono::seconds(0));
    EXPECT_EQ(status_of("/catalog?token=" + sign_in(demo::kMemberId)), 401);
}

TEST_F(CommunityServerTest, SignInTradesAOneTimeCodeForAToken) {
    const auto state = login_state();
    auto page = client_->Get("/auth/consent?state=" + state);
    ASSERT_TRUE(page && page->status == 200);
    for (const auto* name : {"demo.newcomer", "demo.member", "demo.moderator", "Authorize"}) {
        EXPECT_NE(page->body.find(name), std::string::npos) << name;
    }

    const auto code = consent_code(demo::kModeratorId);
    auto answer = exchange(code);
    ASSERT_TRUE(answer && answer->status == 200);
    const auto body = json::parse(answer->body);
    EXPECT_EQ(body["user"], "demo.moderator");
    EXPECT_EQ(body["token"].get<std::string>().size(), 64u);

    auto again = exchange(code);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 401);
    EXPECT_EQ(exchange("made-up")->status, 401);
    EXPECT_EQ(client_->Post("/auth/exchange", "{\"code\":7}", "application/json")->status, 400);
    EXPECT_EQ(client_->Post("/auth/exchange", "not json", "application/json")->status, 400);
}

TEST_F(CommunityServerTest, ConsentNeedsAFreshStateAndAKnownUser) {
    const auto member = std::string(demo::kMemberId);
    EXPECT_EQ(status_of("/auth/consent?state=made-up"), 400);
    EXPECT_EQ(status_of("/auth/consent?state=made-up&user=" + member), 400);

    const auto state = login_state();
    EXPECT_EQ(status_of("/auth/consent?state=" + state + "&user=nobody"), 400);
    // A plain GET with the user consents just as the page's form does.
    EXPECT_EQ(status_of("/auth/consent?state=" + state + "&user=" + member), 302);
    EXPECT_EQ(status_of("/auth/consent?state=" + state + "&user=" + member), 400);  // used up

    const auto denied_state = login_state();
    auto denied = client_->Get("/auth/consent?state=" + denied_state + "&deny=1");
    ASSERT_TRUE(denied && denied->status == 302);
    EXPECT_EQ(denied->get_header_value("Location"),
              "http://127.0.0.1:41720/callback?error=access_denied&state=" + denied_state);
}

// The launcher sends a state of its own; the redirect brings exactly that back (for a consent and a
// refusal alike), so the launcher can tell its own sign-in's answer from a forged one.
TEST_F(CommunityServerTest, TheRedirectBringsBackTheLaunchersState) {
    const std::string launcher_state = "0123456789abcdef0123456789abcdef";
    const auto login_with = [&](const std::string& state) {
        const auto url = get_json("/auth/url?state=" + state)["url"].get<std::string>();
        return url.substr(url.find("state=") + 6);
    };
    auto consented = client_->Get("/auth/consent?state=" + login_with(launcher_state) +
                                  "&user=" + std::string(demo::kMemberId));
    ASSERT_TRUE(consented && consented->status == 302);
    EXPECT_TRUE(consented->get_header_value("Location").ends_with("&state=" + launcher_state));
    auto denied = client_->Get("/auth/consent?state=" + login_with(launcher_state) + "&deny=1");
    ASSERT_TRUE(denied && denied->status == 302);
    EXPECT_EQ(denied->get_header_value("Location"),
              "http://127.0.0.1:41720/callback?error=access_denied&state=" + launcher_state);

    // It goes into a header: only URL-safe text of a sensible length.
    for (const auto& state :
         {std::string(), std::string("a%0D%0ALocation:%20x"), std::string("a b"), std::string(129, 'a')}) {
        SCOPED_TRACE(state);
        EXPECT_EQ(status_of("/auth/url?state=" + state), 400);
    }
    EXPECT_EQ(status_of("/auth/url?state=" + std::string(128, 'a')), 200);
}

// PKCE (RFC 7636, S256): a login asked with a challenge gives a code that only its verifier
// exchanges. A wrong or missing verifier leaves the code to the one who holds the verifier.
TEST_F(CommunityServerTest, ACodeIsExchangedOnlyWithItsVerifier) {
    // RFC 7636's own example (appendix B).
    const std::string verifier = "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk";
    const std::string challenge = "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM";
    const auto code_for = [&](const std::string& query) {
        const auto url = get_json("/auth/url?" + query)["url"].get<std::string>();
        auto consented =
            client_->Get(url.substr(server_->public_url().size()) + "&user=" + std::string(demo::kMemberId));
        EXPECT_TRUE(consented && consented->status == 302);
        const auto location = consented ? consented->get_header_value("Location") : "";
        const auto at = location.find("code=") + 5;
        return location.substr(at, location.find('&', at) - at);
    };
    const auto code = code_for("state=s1&code_challenge=" + challenge + "&code_challenge_method=S256");
    for (const auto& wrong : std::vector<std::optional<std::string>>{
             std::nullopt, std::string(), verifier.substr(1), verifier + "x", challenge}) {
        SCOPED_TRACE(wrong.value_or("(none)"));
        auto refused = exchange(code, wrong);
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->status, 401);
        EXPECT_NE(refused->body.find("code_verifier"), std::string::npos) << refused->body;
    }
    auto answer = exchange(code, verifier);
    ASSERT_TRUE(answer && answer->status == 200) << (answer ? answer->body : "no answer");
    EXPECT_EQ(json::parse(answer->body)["user"], "demo.member");
    EXPECT_EQ(exchange(code, verifier)->status, 401);  // used up

    // A client without PKCE still signs in; a verifier it sends anyway is not read.
    EXPECT_EQ(exchange(code_for("state=s2"), verifier)->status, 200);

    // Only S256, and only a challenge of its form.
    for (const auto& query : std::vector<std::string>{
             "code_challenge=" + challenge, "code_challenge=" + challenge + "&code_challenge_method=plain",
             "code_challenge_method=S256", "code_challenge=abc&code_challenge_method=S256",
             "code_challenge=" + challenge.substr(1) + "%2B&code_challenge_method=S256"}) {
        SCOPED_TRACE(query);
        EXPECT_EQ(status_of("/auth/url?state=s3&" + query), 400);
    }
}

// The launcher's whole sign-in against the reference server, with the state required as every
// build requires it by default: forged callbacks first, a code taken from the real redirect that
// fails without its verifier, then the browser's real redirect.
TEST_F(CommunityServerTest, TheLauncherSignsInWithTheStateAndItsVerifier) {
    const auto port = vortelin::testing::free_port();
    std::vector<int> forged_statuses;
    int stolen_status = 0;
    std::thread browser;
    SignInOptions options;
    options.port = port;
    options.open_browser = [&](const std::string& url) {
        browser = std::thread([&, url] {
            httplib::Client listener("127.0.0.1", port);
            listener.set_url_encode(false);
            for (const auto* forged : {"/callback?code=evil", "/callback?code=evil&state=0123",
                                       "/callback?error=access_denied", "/callback"}) {
                auto answer = listener.Get(forged);
                forged_statuses.push_back(answer ? answer->status : -1);
            }
            // The consent page's "Authorize", then the redirect it answers with, to our listener.
            auto consented = client_->Get(url.substr(server_->public_url().size()) +
                                          "&user=" + std::string(demo::kMemberId));
            ASSERT_TRUE(consented && consented->status == 302);
            const auto location = consented->get_header_value("Location");
            // Whoever reads the redirect (history, a process on the port) has the code, not the verifier.
            const auto at = location.find("code=") + 5;
            auto stolen = exchange(location.substr(at, location.find('&', at) - at));
            stolen_status = stolen ? stolen->status : -1;
            listener.Get(location.substr(location.find("/callback")));
        });
    };
    auto signed_in = run_sign_in(server_->public_url(), options);
    browser.join();
    ASSERT_TRUE(signed_in) << signed_in.error();
    EXPECT_EQ(signed_in->user, "demo.member");
    EXPECT_EQ(forged_statuses, (std::vector<int>{400, 400, 400, 400}));
    EXPECT_EQ(stolen_status, 401);
    EXPECT_EQ(catalog_ids("/catalog?token=" + signed_in->token).size(), 2u);
}

TEST_F(CommunityServerTest, RefreshRereadsTheUsersRoles) {
    const auto token = sign_in(demo::kMemberId);
    set_roles(demo::kMemberId, std::vector<std::string>{"Member", "Moderator"});
    // Without refresh the roles read at sign-in still count.
    EXPECT_EQ(catalog_ids("/catalog?token=" + token).size(), 2u);
    EXPECT_EQ(catalog_ids("/catalog?token=" + token + "&refresh=1").size(), 3u);
    EXPECT_EQ(catalog_ids("/catalog?token=" + token).size(), 3u);

    set_roles(demo::kMemberId, std::nullopt);
    EXPECT_EQ(status_of("/catalog?token=" + token + "&refresh=1"), 401);
    EXPECT_EQ(status_of("/catalog?token=" + token), 401);
}

TEST_F(CommunityServerTest, DownloadsFollowTheRoles) {
    const auto token = sign_in(demo::kMemberId);
    struct Case {
        std::string_view id;
        int status;
    };
    for (const auto& [id, status] : {Case{"region-tools", 200}, Case{"classic-lobby", 200},
                                     Case{"staff-tools", 403}, Case{"no-such-mod", 404}}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(status_of("/download/" + std::string(id) + "?token=" + token), status);
    }
    // A restricted package's plain path is no way around the roles; an open one's is.
    EXPECT_EQ(status_of("/mods/classic-lobby-0.9.0.zip"), 403);
    EXPECT_EQ(status_of("/mods/region-tools-1.2.0.zip"), 200);
}

// Other names for a moderator's package inside files/ reach the same file: each is refused without
// a token, as its own path is; an open package stays open under another name.
TEST_F(CommunityServerTest, RestrictedPackagesAreJudgedByTheFileAPathReaches) {
    namespace fs = std::filesystem;
    const auto files = folder_ / "content" / "files";
    auto catalog = json::parse(folder_.read("content/catalog.json"));
    std::string staff;
    std::string open;
    for (const auto& mod : catalog["mods"]) {
        if (mod["id"] == "staff-tools") staff = mod["file"];
        if (mod["id"] == "region-tools") open = mod["file"];
    }
    ASSERT_FALSE(staff.empty());
    ASSERT_FALSE(open.empty());
    std::error_code error;
    fs::create_symlink(files / staff, files / "mods" / "alias.zip", error);
    if (error) GTEST_SKIP() << "no symbolic links here: " << error.message();
    fs::create_symlink(fs::path(staff).filename(), files / "mods" / "relative-alias.zip");
    fs::create_directory_symlink(files / "mods", files / "linked");
    fs::create_hard_link(files / staff, files / "hard.zip");
    fs::create_symlink(files / open, files / "open-alias.zip");
    for (const auto& [target, status] : {std::pair{"/" + staff, 403},
                                         {"/mods/alias.zip", 403},
                                         {"/mods/relative-alias.zip", 403},
                                         {"/linked/" + fs::path(staff).filename().string(), 403},
                                         {"/hard.zip", 403},
                                         {"/open-alias.zip", 200}}) {
        SCOPED_TRACE(target);
        EXPECT_EQ(status_of(target), status);
    }

    // The catalog's path written with "./": still restricted by its plain path, still downloaded
    // with a token that allows it.
    for (auto& mod : catalog["mods"]) {
        if (mod["id"] == "staff-tools") mod["file"] = "mods/./" + fs::path(staff).filename().string();
    }
    folder_.write("content/catalog.json", catalog.dump());
    EXPECT_EQ(status_of("/" + staff), 403);
    EXPECT_EQ(status_of("/mods/alias.zip"), 403);
    const auto token = sign_in(demo::kModeratorId);
    EXPECT_EQ(status_of("/download/staff-tools?token=" + token), 200);
}

TEST_F(CommunityServerTest, PublishedDigestsMatchTheServedFiles) {
    const auto token = sign_in(demo::kModeratorId);
    const auto catalog = get_json("/catalog?token=" + token);
    ASSERT_EQ(catalog["mods"].size(), 3u);
    for (const auto& mod : catalog["mods"]) {
        SCOPED_TRACE(mod.dump());
        EXPECT_EQ(digest_of(get_bytes("/download/" + mod["id"].get<std::string>() + "?token=" + token)),
                  mod["sha256"]);
    }
    for (const auto& game : catalog["games"]) {
        EXPECT_EQ(digest_of(get_bytes("/" + game["file"].get<std::string>())), game["sha256"]);
    }
    const auto manifest = get_json("/manifest.json");
    ASSERT_EQ(manifest["plugins"].size(), 2u);
    for (const auto& plugin : manifest["plugins"]) {
        EXPECT_EQ(digest_of(get_bytes("/" + plugin["file"].get<std::string>())), plugin["sha256"]);
    }
    const auto launcher = get_json("/launcher.json");
    EXPECT_NE(launcher["version"], "1.4.0");
    const auto exe = get_bytes("/" + launcher["file"].get<std::string>());
    EXPECT_EQ(digest_of(exe), launcher["sha256"]);
    // Signed with the demo key, which a demo build trusts.
    const auto key = minisign::parse_public_key(demo::demo_release_public_key());
    ASSERT_TRUE(key);
    const minisign::PublicKey keys[] = {*key};
    auto signature = find_trusted_signature(launcher["signature"].get<std::string>(), keys);
    ASSERT_TRUE(signature) << signature.error();
    minisign::FileCheck check(signature->signature, signature->key);
    check.update({reinterpret_cast<const std::uint8_t*>(exe.data()), exe.size()});
    EXPECT_TRUE(check.holds());
    // Signed as what it is: this version, this file, this size.
    const auto claim = signed_claim(*signature);
    ASSERT_TRUE(claim) << claim.error();
    const auto file = launcher["file"].get<std::string>();
    EXPECT_EQ(*claim, (ReleaseClaim{launcher["version"], file.substr(file.rfind('/') + 1), exe.size()}));
}

TEST_F(CommunityServerTest, NothingOutsideTheFilesFolderIsServed) {
    folder_.write("secret.txt", "secret");
    for (const auto* target :
         {"/../catalog.json", "/..%2fcatalog.json", "/%2e%2e/users.json", "/mods/../../users.json",
          "/mods/%2e%2e/%2e%2e/users.json", "/%2e%2e%2f%2e%2e%2fsecret.txt", "//etc/passwd", "/%2fetc/passwd",
          "/mods%5c..%5c..%5cusers.json", "/C:/secret.txt", "/mods/./region-tools-1.2.0.zip",
          "/mods/region-tools-1.2.0.zip%00.txt", "/mods", "/no-such-file"}) {
        SCOPED_TRACE(target);
        auto answer = client_->Get(target);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 404);
        EXPECT_EQ(answer->body.find("secret"), std::string::npos);
        EXPECT_EQ(answer->body.find("demo.member"), std::string::npos);
    }
}

TEST_F(CommunityServerTest, TheLogHoldsNoTokenOrCode) {
    const auto code = consent_code(demo::kMemberId);
    const auto token = json::parse(exchange(code)->body)["token"].get<std::string>();
    get_json("/catalog?token=" + token + "&refresh=1");
    get_bytes("/download/region-tools?token=" + token);
    server_->stop();  // a line is written after its answer; stopping waits for every one

    const auto lines = log();
    EXPECT_EQ(lines.find(token), std::string::npos);
    EXPECT_EQ(lines.find(code), std::string::npos);
    EXPECT_NE(lines.find("GET /catalog?token=***&refresh=1 200\n"), std::string::npos) << lines;
    EXPECT_NE(lines.find("POST /auth/exchange 200\n"), std::string::npos) << lines;
}

TEST(DemoContent, IsTheSameEveryRun) {
    TempFolder first, second;
    ASSERT_TRUE(demo::make_demo_content(first.path()).has_value());
    ASSERT_TRUE(demo::make_demo_content(second.path()).has_value());
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(first.path())) {
        if (!entry.is_regular_file()) continue;
        const auto relative = std::filesystem::relative(entry.path(), first.path());
        EXPECT_EQ(testing::read_whole_file(entry.path()), testing::read_whole_file(second.path() / relative))
            << relative;
        ++files;
    }
    EXPECT_GT(files, 10u);
    EXPECT_TRUE(std::filesystem::is_directory(first / "game/BepInEx"));
}

}  // namespace
}  // namespace vortelin::community
