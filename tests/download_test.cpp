#include "mods/download.hpp"

#include <gtest/gtest.h>

#include "support/loopback_server.hpp"

namespace vortelin {
namespace {

using testing::LoopbackServer;

Bytes bytes_of(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

TEST(DownloadBytes, ReturnsTheBodyOrNamesTheLabel) {
    LoopbackServer server;
    server.serve_bytes("/mods/pack.zip", std::string("PK\x03\x04\0\xff", 6));
    server.serve_text("/gone.zip", "not found, but with a body", "text/plain", 404);
    server.server().Get("/dropped.zip", [](const httplib::Request&, httplib::Response& response) {
        response.set_content_provider(100, "application/zip",
                                      [](std::size_t, std::size_t, httplib::DataSink& sink) {
                                          sink.write("PK", 2);
                                          return false;
                                      });
    });
    server.start();

    auto body = download_bytes(server.base_url() + "/mods/pack.zip", "Town Of Us");
    ASSERT_TRUE(body) << body.error();
    EXPECT_EQ(*body, bytes_of(std::string_view("PK\x03\x04\0\xff", 6)));

    auto missing = download_bytes(server.base_url() + "/gone.zip", "Town Of Us");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(),
              "could not download Town Of Us: " + server.base_url() + "/gone.zip: status code 404");

    // The player's token never reaches the status line: players share screenshots.
    auto refused = download_bytes(server.base_url() + "/download/x?token=s3cret&v=2", "Example Mod");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "could not download Example Mod: " + server.base_url() +
                                   "/download/x?token=***&v=2: status code 404");

    auto dropped = download_bytes(server.base_url() + "/dropped.zip", "Among Us 2021.4.12");
    ASSERT_FALSE(dropped);
    EXPECT_TRUE(dropped.error().starts_with("could not read Among Us 2021.4.12: ")) << dropped.error();
}

TEST(VerifySha256, ComparesLowercaseHexExactly) {
    const auto abc = bytes_of("abc");
    const std::string digest = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
    std::string upper = digest;
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    struct Case {
        Bytes bytes;
        std::string expected;
        bool passes;
    };
    const Case cases[] = {
        {abc, digest, true},
        {abc, "", true},
        {{}, "", true},
        {{}, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855", true},
        {abc, upper, false},
        {abc, digest + " ", false},
        {abc, digest + "\n", false},
        {abc, digest.substr(1), false},
        {bytes_of("abd"), digest, false},
    };
    for (const auto& [bytes, expected, passes] : cases) {
        SCOPED_TRACE(expected);
        EXPECT_EQ(verify_sha256(bytes, expected), passes);
    }
}

TEST(SanitizeName, ReplacesEachOtherCharacterWithOneDash) {
    struct Case {
        std::string_view text, expected;
    };
    for (auto [text, expected] : {
             Case{"2021.4.12-Town Of Us-1.1", "2021.4.12-Town-Of-Us-1.1"},
             Case{"Plain-1.0.name", "Plain-1.0.name"},
             Case{"a/b\\c:d", "a-b-c-d"},
             Case{" \xc3\xa9", "--"},            // a space and an accented letter
             Case{"x\xf0\x9f\x98\x80y", "x-y"},  // one character of four bytes
             Case{"--  --", "------"},
             Case{"", ""},
         }) {
        SCOPED_TRACE(text);
        EXPECT_EQ(sanitize_name(text), expected);
    }
}

}  // namespace
}  // namespace vortelin
