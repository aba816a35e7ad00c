#include "store/store.hpp"

#include <gtest/gtest.h>

#include "platform/os.hpp"
#include "support/temp_folder.hpp"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace vortelin {
namespace {

using testing::TempFolder;
using namespace std::string_view_literals;

TEST(SessionStore, LoadsOnlyAUserTextWithANonEmptyToken) {
    struct Case {
        std::string_view content;
        std::optional<Session> expected;
    };
    const Case cases[] = {
        {R"({"token":"t1","user":"ann"})", Session{"ann", "t1"}},
        {R"({"user":"","token":"t1","extra":3})", Session{"", "t1"}},
        {R"(  {"token":"t1","user":"ann"}  )", Session{"ann", "t1"}},
        {R"({"token":"","user":"ann"})", std::nullopt},
        {R"({"token":"t1","user":7})", std::nullopt},
        {R"({"token":"t1"})", std::nullopt},
        {R"(["t1","ann"])", std::nullopt},
        {R"({"token":"t1","user":"ann"} x)", std::nullopt},
        {"{\"token\":\"t1\",\"user\":\"ann\"}\0x"sv, std::nullopt},
        {"", std::nullopt},
        {"{\"token\":\"t1\",\"user\":\"\xff\"}", std::nullopt},
    };
    for (const auto& [content, expected] : cases) {
        SCOPED_TRACE(content);
        TempFolder config;
        config.write("session.json", content);
        EXPECT_EQ(load_session(config.path()), expected);
    }
}

TEST(SettingsStore, LoadsANonBlankFolderWithItsSpacesKept) {
    struct Case {
        std::string_view content;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {R"({"gameFolder":"C:\\Games\\Among Us"})", "C:\\Games\\Among Us"},
        {R"({"gameFolder":" D:\\Games\\Among Us "})", " D:\\Games\\Among Us "},
        {R"({"gameFolder":"   "})", std::nullopt},
        {"{\"gameFolder\":\"\xe3\x80\x80\"}", std::nullopt},  // ideographic space only
        {R"({"gameFolder":5})", std::nullopt},
        {R"(["C:\\Games"])", std::nullopt},
        {R"({"gameFolder":"C:\\Games"}{})", std::nullopt},
        // A NUL is no white space: the value before it is not the whole file.
        {"{\"gameFolder\":\"x\"}\0y"sv, std::nullopt},
        {"{\"gameFolder\":\"x\"}\0"sv, std::nullopt},
    };
    for (const auto& [content, expected] : cases) {
        SCOPED_TRACE(content);
        TempFolder config;
        config.write("settings.json", content);
        EXPECT_EQ(load_settings(config.path()), expected);
    }
}

TEST(Store, WritesCompactJsonWithSortedKeys) {
    TempFolder root;
    const auto config = root / "nested/Vortelin Launcher";
    save_settings(config, "C:\\Games\\Among Us");
    save_session(config, Session{"Zoë \"Z\"", "abc&def"}, TokenSeal{});  // the token as it is
    EXPECT_EQ(root.read("nested/Vortelin Launcher/settings.json"), R"({"gameFolder":"C:\\Games\\Among Us"})");
    EXPECT_EQ(root.read("nested/Vortelin Launcher/session.json"),
              R"({"token":"abc&def","user":"Zoë \"Z\""})");
    // Nothing but the two files is left behind by the replace-by-rename writes.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(config), {}), 2);
}

// The file is 0600 from its creation (the mode given to open, whatever the umask allows beyond it)
// and its folder 0700, also a folder an older launcher made with the default mode.
TEST(Store, SessionFileIsPrivateToItsOwner) {
#ifdef _WIN32
    GTEST_SKIP()
        << "no POSIX permissions on Windows: the profile folder under APPDATA keeps the file private";
#else
    namespace fs = std::filesystem;
    const auto old_mask = ::umask(0);  // a umask that would let everybody read what is made
    TempFolder root;
    fs::create_directories(root / "old");
    fs::permissions(root / "old", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                      fs::perms::others_read | fs::perms::others_exec);
    for (const auto* name : {"fresh/Vortelin Launcher", "old"}) {
        SCOPED_TRACE(name);
        const auto config = root / name;
        save_session(config, Session{"ann", "secret"});
        EXPECT_EQ(fs::status(config / "session.json").permissions(),
                  fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_EQ(fs::status(config).permissions(), fs::perms::owner_all);
        EXPECT_EQ(load_session(config), (Session{"ann", "secret"}));
    }
    ::umask(old_mask);
#endif
}

// A stand-in for DPAPI where the real one cannot run: it seals by a reversible change and can be
// told to fail. The real DPAPI is tried in the Windows run.
struct TestSeal {
    bool seals = true;
    bool opens = true;
    TokenSeal seal() const {
        return {[this](const std::vector<std::uint8_t>& secret) -> std::optional<std::vector<std::uint8_t>> {
                    if (!seals) return std::nullopt;
                    auto sealed = secret;
                    for (auto& byte : sealed) byte ^= 0x5a;
                    sealed.insert(sealed.begin(), 0x01);
                    return sealed;
                },
                [this](const std::vector<std::uint8_t>& sealed) -> std::optional<std::vector<std::uint8_t>> {
                    if (!opens || sealed.empty() || sealed[0] != 0x01) return std::nullopt;
                    std::vector<std::uint8_t> secret(sealed.begin() + 1, sealed.end());
                    for (auto& byte : secret) byte ^= 0x5a;
                    return secret;
                }};
    }
};

TEST(SealedSession, TheTokenIsStoredSealedUnderTheSameKey) {
    TempFolder config;
    TestSeal seal;
    ASSERT_TRUE(save_session(config.path(), Session{"ann", "tok"}, seal.seal()));
    // "tok" ^ 0x5a, after the marker byte 0x01: 01 2e 35 31.
    EXPECT_EQ(config.read("session.json"), R"({"token":"dpapi:AS41MQ==","user":"ann"})");
    EXPECT_EQ(load_session(config.path(), seal.seal()), (Session{"ann", "tok"}));
}

// An older launcher's file still signs in, and is written again sealed.
TEST(SealedSession, AClearTokenIsReadAndWrittenAgainSealed) {
    TempFolder config;
    config.write("session.json", R"({"token":"tok","user":"ann"})");
    TestSeal seal;
    EXPECT_EQ(load_session(config.path(), seal.seal()), (Session{"ann", "tok"}));
    EXPECT_EQ(config.read("session.json"), R"({"token":"dpapi:AS41MQ==","user":"ann"})");
}

// Never in the clear where the system should have protected it: no session is stored, and an older
// clear file goes too (the player signs in again at the next start).
TEST(SealedSession, ATokenThatCannotBeSealedIsNotStored) {
    TempFolder config;
    const TestSeal broken{.seals = false};
    EXPECT_FALSE(save_session(config.path(), Session{"ann", "tok"}, broken.seal()));
    EXPECT_FALSE(config.exists("session.json"));

    config.write("session.json", R"({"token":"old","user":"ann"})");
    EXPECT_EQ(load_session(config.path(), broken.seal()), (Session{"ann", "old"}));  // this run still has it
    EXPECT_FALSE(config.exists("session.json"));
}

TEST(SealedSession, WhatCannotBeOpenedIsNoSession) {
    struct Case {
        std::string file;
        bool opens;
    };
    const Case cases[] = {
        {R"({"token":"dpapi:AS41MQ==","user":"ann"})", false},  // another user's, another machine's
        {R"({"token":"dpapi:AS41MQ","user":"ann"})", true},     // not base64
        {R"({"token":"dpapi:","user":"ann"})", true},
        {R"({"token":"dpapi:AjUx","user":"ann"})", true},  // not sealed by this seal
    };
    for (const auto& [file, opens] : cases) {
        SCOPED_TRACE(file);
        TempFolder config;
        config.write("session.json", file);
        const TestSeal seal{.opens = opens};
        EXPECT_EQ(load_session(config.path(), seal.seal()), std::nullopt);
        EXPECT_EQ(config.read("session.json"), file) << "left as it was";
    }
    // A sealed token where the system has no seal (the file came from Windows) is no token either.
    TempFolder config;
    config.write("session.json", R"({"token":"dpapi:AS41MQ==","user":"ann"})");
    EXPECT_EQ(load_session(config.path(), TokenSeal{}), std::nullopt);
}

// The system's own seal: DPAPI for the current user on Windows (here under Wine), none elsewhere.
TEST(SealedSession, TheSystemsSealKeepsNoClearTokenOnWindows) {
    TempFolder config;
    const std::string token = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
    ASSERT_TRUE(save_session(config.path(), Session{"ann", token}));
    const auto stored = config.read("session.json");
    if (platform::kSealsSecrets) {
        EXPECT_EQ(stored.find(token), std::string::npos) << stored;
        EXPECT_EQ(stored.find(token.substr(0, 16)), std::string::npos) << stored;
        EXPECT_TRUE(stored.starts_with(R"({"token":"dpapi:)")) << stored;
    } else {
        EXPECT_EQ(stored, R"({"token":")" + token + R"(","user":"ann"})");
    }
    EXPECT_EQ(load_session(config.path()), (Session{"ann", token}));

    // An older clear file is sealed on its first read.
    config.write("session.json", R"({"token":")" + token + R"(","user":"ann"})");
    EXPECT_EQ(load_session(config.path()), (Session{"ann", token}));
    EXPECT_EQ(config.read("session.json").find(token) == std::string::npos, platform::kSealsSecrets);
}

TEST(Store, DeleteRemovesOnlyTheSession) {
    TempFolder config;
    save_settings(config.path(), "x");
    save_session(config.path(), Session{"ann", "t"});
    delete_session(config.path());
    delete_session(config.path());  // a missing file is fine
    EXPECT_FALSE(config.exists("session.json"));
    EXPECT_TRUE(config.exists("settings.json"));
}

TEST(Store, FailuresAreSilent) {
    TempFolder root;
    root.write("blocker", "a file where the config folder should be");
    const auto config = root / "blocker";
    save_settings(config, "x");
    save_session(config, Session{"ann", "t"});
    delete_session(config);
    EXPECT_EQ(load_settings(config), std::nullopt);
    EXPECT_EQ(load_session(std::nullopt), std::nullopt);
    save_session(std::nullopt, Session{"ann", "t"});
}

}  // namespace
}  // namespace vortelin
