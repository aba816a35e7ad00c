// What a signed launcher release names (its version, file name and size), and how a build that
// trusts the key holds a server to it: nothing older is offered, nothing signed as something else
// is saved, and no more than the signed size is ever taken.
#include <gtest/gtest.h>

#include <mutex>
#include <nlohmann/json.hpp>

#include "app/launcher_app.hpp"
#include "signing.hpp"
#include "support/fake_services.hpp"
#include "support/loopback_server.hpp"
#include "support/sha256.hpp"
#include "support/temp_folder.hpp"
#include "update/release.hpp"
#include "update/release_comment.hpp"

namespace vortelin {
namespace {

namespace fs = std::filesystem;
using testing::LoopbackServer;
using testing::TempFolder;

// The first check pins the exact text that release_comment writes, with its field order and single
// spaces. The table then gives parse_release_comment other spellings, and each row expects either
// the claim or one exact failure text.
TEST(ReleaseComment, NamesVersionFileAndSizeEachOnce) {
    EXPECT_EQ(release_comment({"1.5.0", "Vortelin-Launcher-1.5.0.exe", 9701888}, 1767225600),
              "version:1.5.0 file:Vortelin-Launcher-1.5.0.exe size:9701888 timestamp:1767225600");
    const ReleaseClaim claim{"1.5.0", "a.exe", 5};
    struct Case {
        std::string_view comment;
        // When this holds a claim, parsing must succeed and failure stays unread; when it is
        // empty, failure must match word for word.
        std::optional<ReleaseClaim> read;
        std::string_view failure;
    };
    // Fields may come in any order, split by spaces or tabs, and words such as "hashed" are passed
    // over. An empty "version:" counts as missing, and so does "Version:", since names are matched
    // by case. Missing fields are gathered into one message. The longest size,
    // 99999999999999999999, is above the largest unsigned 64-bit number, 18446744073709551615, and
    // must be refused rather than wrapped.
    const Case cases[] = {
        {"version:1.5.0 file:a.exe size:5 timestamp:1", claim, ""},
        {"timestamp:1\tsize:5\tfile:a.exe\tversion:1.5.0\thashed", claim, ""},
        {"  version:1.5.0  file:a.exe size:5 ", claim, ""},
        {"file:a.exe size:5", {}, "the download's signature does not name its version"},
        {"version:1.5.0 size:5", {}, "the download's signature does not name its file"},
        {"version:1.5.0 file:a.exe", {}, "the download's signature does not name its size"},
        {"version: file:a.exe size:5", {}, "the download's signature does not name its version"},
        {"Version:1.5.0 file:a.exe size:5", {}, "the download's signature does not name its version"},
        // minisign's own comment, and one written by hand.
        {"timestamp:1767225600\tfile:a.exe\thashed",
         {},
         "the download's signature does not name its version and size"},
        {"release 1.5.0", {}, "the download's signature does not name its version, file and size"},
        {"", {}, "the download's signature does not name its version, file and size"},
        {"version:1.5.0 file:a.exe size:5 version:9.9.9",
         {},
         "the download's signature names its version more than once"},
        {"version:1.5.0 file:a.exe size:5k",
         {},
         "the download's signature names a size that is no number of bytes"},
        {"version:1.5.0 file:a.exe size:-5",
         {},
         "the download's signature names a size that is no number of bytes"},
        {"version:1.5.0 file:a.exe size:99999999999999999999",
         {},
         "the download's signature names a size that is no number of bytes"},
    };
    for (const auto& [comment, read, failure] : cases) {
        SCOPED_TRACE(comment);
        const auto parsed = parse_release_comment(comment);
        if (read) {
            // A fatal check, because the next line reads the value, which exists only after a
            // successful parse.
            ASSERT_TRUE(parsed) << parsed.error();
            EXPECT_EQ(*parsed, *read);
        } else {
            ASSERT_FALSE(parsed);
            EXPECT_EQ(parsed.error(), failure);
        }
    }
}

// A community server with one launcher build at any name below launcher/, announced by whatever
// launcher.json the test sets; served with its length, or in chunks without one.
class PublishedRelease : public ::testing::Test {
  protected:
    void SetUp() override {
        // The first line is 27 bytes, so the program is 300,027 bytes long, enough to need many
        // pieces when it is served in chunks.
        exe = "MZ signed pretend launcher\n" + std::string(300'000, 'x');
        server.server().Get("/launcher.json", [this](const httplib::Request&, httplib::Response& response) {
            // Requests can be handled on another thread than the one that calls publish, so both
            // sides take the mutex around the members they share.
            const std::lock_guard lock(mutex);
            response.set_content(announcement, "application/json");
        });
        // The pattern matches any name below launcher/, so a row can publish the same bytes under
        // whatever file name it needs.
        server.server().Get(R"(/launcher/.+)", [this](const httplib::Request&, httplib::Response& response) {
            const std::lock_guard lock(mutex);
            // A plain body goes out with its length, so the client can know the size before
            // reading. The chunked form below has none, and the client has to count what arrives.
            if (!chunked) return response.set_content(exe, "application/octet-stream");
            // The provider runs after this handler has returned and released the lock, so it
            // captures its own copy of the bytes.
            response.set_chunked_content_provider(
                "application/octet-stream", [body = exe](std::size_t offset, httplib::DataSink& sink) {
                    // The offset counts the bytes already handed out. At the end, done() closes
                    // the chunked body; without it the provider would be called again for more.
                    if (offset >= body.size()) {
                        sink.done();
                        return true;
                    }
                    // The minimum keeps the last piece inside the body: 300,027 bytes go out as 18
                    // pieces of 16,384 and one of 5,115. The result of write is passed on, so a
                    // client that hangs up ends the transfer.
                    return sink.write(body.data() + offset,
                                      std::min<std::size_t>(16384, body.size() - offset));
                });
        });
        server.start();
    }

    // launcher.json for these bytes at file, announced as version, signed with this trusted comment.
    void publish(std::string_view version, std::string_view file, std::string_view comment,
                 bool in_chunks = false) {
        // Signature and digest are both made from the bytes that are served, so they match them in
        // each row. A refusal therefore comes from what the comment or the announcement says, not
        // from damaged bytes.
        const auto signature =
            signing::sign(key, {reinterpret_cast<const std::uint8_t*>(exe.data()), exe.size()}, comment);
        // Announcement and transfer mode change under one lock, so a handler does not read either
        // while it is being written.
        const std::lock_guard lock(mutex);
        announcement = nlohmann::json{
            {"version", version},
            {"file", file},
            {"sha256", sha256_hex({reinterpret_cast<const std::uint8_t*>(exe.data()), exe.size()})},
            {"signature",
             signature}}.dump();
        chunked = in_chunks;
    }

    // Names the true size of the served bytes; rows that need a wrong size use sized in the test
    // below.
    std::string comment(std::string_view version, std::string_view file) const {
        return release_comment({std::string(version), std::string(file), exe.size()}, 1767225600);
    }

    std::string exe;
    std::mutex mutex;
    std::string announcement;
    bool chunked = false;
    // Declared after the members its handlers read, so it is destroyed before them.
    LoopbackServer server;
    TempFolder folder;
    signing::SecretKey key = *signing::generate_key();
};

// The running launcher is 1.4.0. Each published release is either not offered (and refused if
// downloaded anyway) or refused, with nothing saved and at most the signed size taken.
TEST_F(PublishedRelease, WhatIsNotAHigherReleaseSignedAsItselfIsNotSaved) {
    const auto size = exe.size();
    // Like comment(), but with a size chosen by the row, so that the signed size can disagree with
    // the served bytes while the signature stays valid.
    const auto sized = [&](std::string_view version, std::string_view file, std::uint64_t signed_size) {
        return release_comment({std::string(version), std::string(file), signed_size}, 1767225600);
    };
    const auto bytes = [](std::uint64_t count) { return std::to_string(count) + " bytes"; };
    struct Case {
        std::string label;
        std::string version;  // announced
        std::string file;     // published path
        std::string comment;  // signed
        bool chunked;
        std::string failure;  // of the download; of the direct download when not offered
        bool offered;
    };
    // In the second row both version and file differ from the signed ones, and the expected text
    // shows that the version is compared first. "v1.4.0" and "1.4" count as equal to 1.4.0, and
    // "1.4.0-rc1" as lower, so none of them is offered. The size rows sign 299,027 bytes, which is
    // too few, and 300,028, which the complete download does not reach.
    const Case cases[] = {
        {"old signed bytes announced as a higher version", "9.9.9", "launcher/Vortelin-Launcher-1.3.0.exe",
         comment("1.3.0", "Vortelin-Launcher-1.3.0.exe"), false,
         "the download's signature is for version 1.3.0, not 9.9.9", true},
        {"old signed bytes under the higher version's name", "9.9.9", "launcher/Vortelin-Launcher-9.9.9.exe",
         comment("1.3.0", "Vortelin-Launcher-1.3.0.exe"), false,
         "the download's signature is for version 1.3.0, not 9.9.9", true},
        {"signed for another file", "1.5.0", "launcher/Vortelin-Launcher-1.5.0.exe",
         comment("1.5.0", "Vortelin-Setup-1.5.0.exe"), false,
         "the download's signature is for Vortelin-Setup-1.5.0.exe, not for the published file", true},
        {"a signed lower version", "1.3.0", "launcher/Vortelin-Launcher-1.3.0.exe",
         comment("1.3.0", "Vortelin-Launcher-1.3.0.exe"), false,
         "version 1.3.0 is not newer than this launcher", false},
        {"the running version's release candidate", "1.4.0-rc1", "launcher/Vortelin-Launcher-1.4.0-rc1.exe",
         comment("1.4.0-rc1", "Vortelin-Launcher-1.4.0-rc1.exe"), false,
         "version 1.4.0-rc1 is not newer than this launcher", false},
        {"the running version with a v", "v1.4.0", "launcher/Vortelin-Launcher-v1.4.0.exe",
         comment("v1.4.0", "Vortelin-Launcher-v1.4.0.exe"), false,
         "version v1.4.0 is not newer than this launcher", false},
        {"the running version in two parts", "1.4", "launcher/Vortelin-Launcher-1.4.exe",
         comment("1.4", "Vortelin-Launcher-1.4.exe"), false, "version 1.4 is not newer than this launcher",
         false},
        {"no version signed", "1.5.0", "launcher/Vortelin-Launcher-1.5.0.exe",
         "file:Vortelin-Launcher-1.5.0.exe size:" + std::to_string(size) + " timestamp:1", false,
         "the download's signature does not name its version", true},
        {"no file signed", "1.5.0", "launcher/Vortelin-Launcher-1.5.0.exe",
         "version:1.5.0 size:" + std::to_string(size) + " timestamp:1", false,
         "the download's signature does not name its file", true},
        {"no size signed", "1.5.0", "launcher/Vortelin-Launcher-1.5.0.exe",
         "version:1.5.0 file:Vortelin-Launcher-1.5.0.exe timestamp:1", false,
         "the download's signature does not name its size", true},
        {"minisign's own comment", "1.5.0", "launcher/Vortelin-Launcher-1.5.0.exe",
         signing::default_trusted_comment("Vortelin-Launcher-1.5.0.exe", 1767225600), false,
         "the download's signature does not name its version and size", true},
        {"a signed size smaller than the served file", "1.5.0", "launcher/Vortelin-Launcher-1.5.0.exe",
         sized("1.5.0", "Vortelin-Launcher-1.5.0.exe", size - 1000), false,
         "the download is larger than its signed size (" + bytes(size - 1000) + ")", true},
        {"the same, served without a length", "1.5.0", "launcher/Vortelin-Launcher-1.5.0.exe",
         sized("1.5.0", "Vortelin-Launcher-1.5.0.exe", size - 1000), true,
         "the download is larger than its signed size (" + bytes(size - 1000) + ")", true},
        {"a signed size larger than the served file", "1.5.0", "launcher/Vortelin-Launcher-1.5.0.exe",
         sized("1.5.0", "Vortelin-Launcher-1.5.0.exe", size + 1), true,
         "the download is " + std::to_string(size) + " bytes, not the signed " + std::to_string(size + 1),
         true},
    };
    for (const auto& [label, version, file, signed_comment, in_chunks, failure, offered] : cases) {
        SCOPED_TRACE(label);
        publish(version, file, signed_comment, in_chunks);
        // The first barrier: the check itself must hold back versions that are not higher. The
        // offered rows get past it and must be stopped by the download.
        const auto published = check_launcher_release(server.base_url());
        ASSERT_EQ(published.has_value(), offered);
        // Not offered: what the download says when it is asked all the same.
        const auto release = published ? *published : LauncherRelease{version, file, "00", ""};
        // A new control for each row, so the progress read below belongs to this download alone.
        JobControl control;
        const auto saved =
            download_launcher_release(server.base_url(), release, folder.path(), control, {key.public_key()});
        ASSERT_FALSE(saved);
        EXPECT_EQ(saved.error(), failure);
        const auto parsed = parse_release_comment(signed_comment);
        // A comment that cannot be read gives no size to trust, and a version that is not offered
        // needs no bytes, so in both cases the limit is zero. With a signed size of 299,027 no
        // more than that may be counted, although 300,027 bytes are on offer.
        const auto most = parsed && offered ? parsed->size : 0;
        EXPECT_LE(control.progress().done, most);
        EXPECT_TRUE(fs::is_empty(folder.path()));
    }
}

// The one release this build takes: higher than the running version, signed as itself. It is saved
// under its version and handed over (the update card's start, as on Windows).
TEST_F(PublishedRelease, AHigherReleaseSignedAsItselfIsSavedAndHandedOver) {
    // Compared as text, "1.10.0" would sort below the running "1.4.0", because '1' comes before
    // '4'. The parts have to be compared as numbers for this release to be offered.
    publish("1.10.0", "launcher/Vortelin-Launcher-1.10.0.exe",
            comment("1.10.0", "Vortelin-Launcher-1.10.0.exe"));
    TempFolder config;
    auto services = testing::fake_services(config.path());
    // Only the release check and the release download are taken from the real jobs, with the
    // test's key as the trusted one. Everything else stays with the fake services.
    const auto real = real_jobs(server.base_url(), std::nullopt, {}, Trust{{key.public_key()}});
    services.jobs.check_release = real.check_release;
    services.jobs.download_release = real.download_release;
    services.update_folder = [&] { return folder.path(); };
    services.windows = true;
    // Declared before the app, so that the lambda's reference to it stays valid for as long as the
    // app lives.
    std::vector<fs::path> started;
    // Records the program instead of running it. The returned optional holds a value even though
    // the function inside is empty, and with that answer the app must report the update as handed
    // over.
    services.start_update = [&](const fs::path& program, const std::vector<std::string>&) {
        started.push_back(program);
        return std::optional<std::function<bool()>>(std::function<bool()>{});
    };
    // The services are moved into the app, so every replacement above has to be in place first.
    LauncherApp app(std::move(services));
    // The release check runs as a task, so its result can be read only once the tasks are
    // finished. The same holds for the download after press_update.
    testing::finish_tasks(app);
    ASSERT_TRUE(app.update().available_release());
    EXPECT_EQ(app.update().available_release()->version, "1.10.0");
    app.update().press_update();
    testing::finish_tasks(app);
    ASSERT_TRUE(app.update().has_saved_update()) << (app.status() ? app.status()->text : "");
    const auto saved = folder / "Vortelin-Launcher-1.10.0.exe";
    EXPECT_EQ(folder.read("Vortelin-Launcher-1.10.0.exe"), exe);
    // Exactly one entry means that no temporary file is left beside the saved program.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), {}), 1);
    app.press_start_update();
    // Comparing the whole list also proves that the program was started once, and from the saved
    // path.
    EXPECT_EQ(started, std::vector<fs::path>{saved});
    EXPECT_TRUE(app.update().handed_over());
}

}  // namespace
}  // namespace vortelin
