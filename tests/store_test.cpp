#include "store/store.hpp"

#include <gtest/gtest.h>

#include "support/temp_folder.hpp"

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
    save_session(config, Session{"Zoë \"Z\"", "abc&def"});
    EXPECT_EQ(root.read("nested/Vortelin Launcher/settings.json"), R"({"gameFolder":"C:\\Games\\Among Us"})");
    EXPECT_EQ(root.read("nested/Vortelin Launcher/session.json"),
              R"({"token":"abc&def","user":"Zoë \"Z\""})");
    // Nothing but the two files is left behind by the replace-by-rename writes.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(config), {}), 2);
}

TEST(Store, SessionFileIsPrivateToItsOwner) {
#ifdef _WIN32
    GTEST_SKIP()
        << "no POSIX permissions on Windows: the profile folder under APPDATA keeps the file private";
#endif
    TempFolder config;
    save_session(config.path(), Session{"ann", "secret"});
    const auto perms = std::filesystem::status(config / "session.json").permissions();
    EXPECT_EQ(perms & (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
              std::filesystem::perms::none);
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
