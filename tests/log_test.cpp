// The launcher's log: no credential survives into the file, it rolls over at its bound keeping two
// files, and a caller never waits for a writer that cannot write.
#include "support/log.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/log_redact.hpp"
#include "support/temp_folder.hpp"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace vortelin {
namespace {

using testing::TempFolder;

std::string file_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

struct SecretLine {
    std::string line;
    std::vector<std::string> secrets;
    std::string kept;  // a part that must stay readable
};

// Every shape a credential takes in the launcher's texts, each with its own value.
const std::vector<SecretLine>& secret_lines() {
    static const std::vector<SecretLine> lines = {
        {"GET http://127.0.0.1:47631/catalog?token=tokA1 -> 200, 812 bytes", {"tokA1"}, "/catalog?token="},
        {"GET http://127.0.0.1:41720/callback?code=codB2&state=staC3 -> 200",
         {"codB2", "staC3"},
         "/callback?"},
        {"GET /auth/url?state=staD4&code_challenge=chaE5&code_challenge_method=S256",
         {"staD4", "chaE5", "S256"},
         "/auth/url?"},
        {"POST /auth/exchange {\"code\": \"codF6\", \"code_verifier\": \"verG7\"}",
         {"codF6", "verG7"},
         "POST"},
        {"request header Authorization: Bearer tokH8", {"tokH8"}, "request header"},
        {"failed with bearer tokI9, status code 401", {"tokI9"}, "status code 401"},
        {"answer {\"access_token\":\"tokJ10\",\"refresh_token\": \"tokK11\"}",
         {"tokJ10", "tokK11"},
         "answer"},
        {"sign-in state='staL12' and verifier=verM13 refused", {"staL12", "verM13"}, "refused"},
        {"#code_verifier=verN14&x=1 #state=staO15", {"verN14", "staO15"}, "x=1"},
        {"authorization=\"Basic basP16\" sent", {"basP16"}, "sent"},
        {"line one\ncode=codQ17\rline two", {"codQ17"}, "line two"},
    };
    return lines;
}

TEST(LogRedaction, NoCredentialSurvivesIntoTheFile) {
    TempFolder config;
    {
        LogWriter log(config.path());
        for (const auto& line : secret_lines()) log.add("test", line.line);
        ASSERT_TRUE(log.flush(std::chrono::seconds(10)));
    }
    const auto written = file_text(config.path() / kLogFileName);
    for (const auto& line : secret_lines()) {
        SCOPED_TRACE(line.line);
        for (const auto& secret : line.secrets) EXPECT_EQ(written.find(secret), std::string::npos) << written;
        EXPECT_NE(written.find(line.kept), std::string::npos);
        const auto alone = redact_log_line(line.line);
        for (const auto& secret : line.secrets) EXPECT_EQ(alone.find(secret), std::string::npos) << alone;
    }
}

TEST(LogRedaction, LeavesOrdinaryTextAlone) {
    for (const std::string_view line :
         {"job end mod-install after 812 ms", "GET http://127.0.0.1:47631/files/a.zip -> 206, 5 bytes, 3 ms",
          "could not write BepInEx/config/daemon.unify.cfg: No space left on device (error 28)",
          "Region Tools 1.2.0 installed: 3 files"}) {
        EXPECT_EQ(redact_log_line(line), line);
    }
}

TEST(LogFile, RollsOverAtItsBoundKeepingTwoFiles) {
    TempFolder config;
    const std::string filler(1000, 'x');
    {
        LogWriter log(config.path(), {.queue_lines = 4000});
        for (int index = 0; index < 2600; ++index)
            log.add("test", "line " + std::to_string(index) + " " + filler);
        ASSERT_TRUE(log.flush(std::chrono::seconds(30)));
        EXPECT_EQ(log.dropped(), 0u);
    }
    const auto current = config.path() / kLogFileName;
    const auto old = config.path() / kOldLogFileName;
    constexpr std::uintmax_t kBound = 1024 * 1024;
    ASSERT_TRUE(std::filesystem::exists(old));
    EXPECT_LE(std::filesystem::file_size(current), kBound);
    EXPECT_LE(std::filesystem::file_size(old), kBound);
    EXPECT_GT(std::filesystem::file_size(old), kBound - 1100);  // full up to the line that did not fit
    EXPECT_FALSE(std::filesystem::exists(config.path() / "launcher.log.2"));
    const auto text = file_text(current);
    EXPECT_NE(text.find("line 2599 "), std::string::npos);
    EXPECT_EQ(text.back(), '\n');
    // The rest of the first file is gone: two files kept, no more.
    EXPECT_EQ(file_text(old).find("line 0 "), std::string::npos);

    // A later start appends to what is there and rolls over from its size.
    const auto size_before = std::filesystem::file_size(current);
    {
        LogWriter log(config.path());
        log.add("start", "again");
        ASSERT_TRUE(log.flush(std::chrono::seconds(10)));
    }
    EXPECT_GT(std::filesystem::file_size(current), size_before);
}

#ifndef _WIN32
TEST(LogFile, ACallerNeverWaitsForAWriterThatCannotWrite) {
    TempFolder config;
    const auto fifo = config.path() / kLogFileName;
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    constexpr int kLines = 100;
    constexpr std::size_t kQueue = 16;
    std::uint64_t dropped = 0;
    std::string read_back;
    {
        // No reader: the writer's open of the FIFO waits, the queue fills.
        LogWriter log(config.path(), {.queue_lines = kQueue});
        const auto started = std::chrono::steady_clock::now();
        for (int index = 0; index < kLines; ++index) log.add("test", "line " + std::to_string(index));
        const auto took = std::chrono::steady_clock::now() - started;
        EXPECT_LT(took, std::chrono::seconds(2));  // a wait would be for ever
        EXPECT_FALSE(log.flush(std::chrono::milliseconds(50)));
        dropped = log.dropped();
        // At most one batch the writer took before it blocked, and a full queue, were kept.
        EXPECT_GE(dropped, static_cast<std::uint64_t>(kLines - 2 * kQueue));

        // A reader lets the writer go on; the end of the writer writes what was kept.
        const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(reader, 0);
        ASSERT_TRUE(log.flush(std::chrono::seconds(10)));
        char buffer[4096];
        for (;;) {
            const auto got = read(reader, buffer, sizeof buffer);
            if (got <= 0) break;
            read_back.append(buffer, static_cast<std::size_t>(got));
        }
        close(reader);
    }
    EXPECT_NE(read_back.find(std::to_string(dropped) + " lines dropped"), std::string::npos) << read_back;
    EXPECT_NE(read_back.find("line 0\n"), std::string::npos) << read_back;
}
#endif

}  // namespace
}  // namespace vortelin
