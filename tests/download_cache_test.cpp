// Package downloads that survive a failed or cancelled press and a restart: the launcher's
// download cache, its bound, and two launchers using it at once.
#include "net/download_cache.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <future>
#include <iostream>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "mods/mod_job.hpp"
#include "net/package_download.hpp"
#include "support/faulty_server.hpp"
#include "support/files.hpp"
#include "support/loopback_server.hpp"
#include "support/sha256.hpp"
#include "support/small_disk.hpp"
#include "support/temp_folder.hpp"
#include "support/test_bytes.hpp"
#include "support/zip_builder.hpp"

namespace vortelin {
namespace {

namespace fs = std::filesystem;
using testing::Answer;
using testing::digest_of;
using testing::FileServer;
using testing::noise;
using testing::read_whole_file;
using testing::TempFolder;

const std::string kFile = noise(300'000, 11);

Answer breaking(std::size_t after, Answer::Break how = Answer::Break::Close) {
    Answer answer;
    answer.break_after = after;
    answer.how = how;
    return answer;
}

// Short limits; no reconnects unless a test asks, so one press ends at the first break.
StreamOptions quick(JobControl* control = nullptr, int reconnects = 0) {
    TransferLimits limits;
    limits.connect = std::chrono::seconds(2);
    limits.stall = std::chrono::seconds(1);
    limits.reconnects = reconnects;
    limits.first_reconnect_wait = std::chrono::milliseconds(1);
    return StreamOptions{limits, control};
}

// Every file of the folder, by name.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        names.push_back(it->path().filename().string());
    }
    std::ranges::sort(names);
    return names;
}

class DownloadCacheTest : public ::testing::Test {
  protected:
    PackageSource source(const std::string& url, std::string sha256 = digest_of(kFile)) const {
        return PackageSource{url, std::move(sha256), "Town Of Us", cache};
    }
    Outcome<FetchedPackage> fetch(const PackageSource& package, const StreamOptions& options) {
        return fetch_package(package, staging / "package.zip", options);
    }

    TempFolder temp;
    fs::path cache = temp / "cache";
    fs::path staging = temp.make_folder("staging");
};

// The first press breaks off; the second continues from the byte where it stopped, with the
// first answer's validator, and the result is the whole file. Nothing is unpacked until then.
TEST_F(DownloadCacheTest, ASecondPressContinuesWhereTheFirstStopped) {
    FileServer server(kFile, {breaking(120'000)});
    auto failed = fetch(source(server.url("/download/town?token=s3cret")), quick());
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().starts_with("could not read Town Of Us: ")) << failed.error();
    const auto key = download_cache_key(server.url("/download/town?token=***"), digest_of(kFile));
    EXPECT_EQ(names_in(cache), (std::vector<std::string>{key + ".json", key + ".part"}));
    EXPECT_EQ(fs::file_size(cache / (key + ".part")), 120'000u);

    // Another token of the same player (a new sign-in) finds the same entry.
    JobControl control;
    auto fetched = fetch(source(server.url("/download/town?token=an0ther")), quick(&control));
    ASSERT_TRUE(fetched) << fetched.error();
    EXPECT_EQ(read_whole_file(fetched->path()), kFile);
    EXPECT_TRUE(fetched->cached());
    ASSERT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(server.requests()[1].range, "bytes=120000-");
    EXPECT_EQ(server.requests()[1].if_range, "\"v1\"");
    EXPECT_EQ(server.body_bytes_sent(), kFile.size());
    EXPECT_FALSE(fs::exists(staging / "package.zip"));

    // Once the install that used it is done, the entry goes.
    fetched->done();
    EXPECT_TRUE(names_in(cache).empty());
}

TEST_F(DownloadCacheTest, ACancelledDownloadIsKeptToo) {
    FileServer server(kFile, {breaking(100'000, Answer::Break::Stall)});
    JobControl control;
    auto options = quick(&control);
    options.limits.stall = std::chrono::minutes(5);
    auto press = std::async(std::launch::async, [&] { return fetch(source(server.url("/m.zip")), options); });
    while (control.progress().done < 100'000) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    control.cancel();
    auto cancelled = press.get();
    ASSERT_FALSE(cancelled);
    EXPECT_EQ(cancelled.error(), "Cancelled");

    auto fetched = fetch(source(server.url("/m.zip")), quick());
    ASSERT_TRUE(fetched) << fetched.error();
    EXPECT_EQ(server.requests().at(1).range, "bytes=100000-");
    EXPECT_EQ(read_whole_file(fetched->path()), kFile);
}

// The player's token is a secret: it is in no name and no file of the cache.
TEST_F(DownloadCacheTest, TheTokenStaysOutOfTheCache) {
    EXPECT_EQ(download_cache_key("http://h/download/a?token=one", "d"),
              download_cache_key("http://h/download/a?token=two", "d"));
    EXPECT_NE(download_cache_key("http://h/download/a?token=one", "d"),
              download_cache_key("http://h/download/a?token=one", "e"));
    EXPECT_NE(download_cache_key("http://h/download/a", "d"), download_cache_key("http://h/download/b", "d"));

    FileServer server(kFile, {breaking(50'000)});
    ASSERT_FALSE(fetch(source(server.url("/download/town?token=s3cretT0ken")), quick()));
    for (const auto& name : names_in(cache)) {
        EXPECT_EQ(name.find("s3cret"), std::string::npos) << name;
        EXPECT_EQ(read_whole_file(cache / name).find("s3cretT0ken"), std::string::npos) << name;
    }
}

// A file that does not match its digest is deleted; when it was joined from two answers it is
// downloaded once more whole first, so a server that broke its word costs a download, not an install.
TEST_F(DownloadCacheTest, AFailedCheckDeletesTheEntry) {
    const auto other = noise(kFile.size(), 12);
    FileServer server(other, {});
    auto plain = fetch(source(server.url("/m.zip")), quick());
    ASSERT_FALSE(plain);
    EXPECT_EQ(plain.error(), "Town Of Us failed the integrity check");
    EXPECT_TRUE(names_in(cache).empty());
    EXPECT_EQ(server.requests().size(), 1u);

    // The cached part comes from another file than the one now served under the same validator.
    Answer swaps = breaking(150'000);
    swaps.then_content = kFile;
    swaps.same_version = true;
    FileServer liar(other, {swaps});
    ASSERT_FALSE(fetch(source(liar.url("/m.zip")), quick()));
    auto joined = fetch(source(liar.url("/m.zip")), quick());
    ASSERT_TRUE(joined) << joined.error();
    EXPECT_EQ(read_whole_file(joined->path()), kFile);
    ASSERT_EQ(liar.requests().size(), 3u);
    EXPECT_EQ(liar.requests()[1].range, "bytes=150000-");
    EXPECT_EQ(liar.requests()[2].range, "");
}

TEST_F(DownloadCacheTest, AWholeFileIsOnlyChecked) {
    FileServer server(kFile, {});
    {
        auto fetched = fetch(source(server.url("/m.zip")), quick());
        ASSERT_TRUE(fetched) << fetched.error();
        // Dropped without done(): the install failed later, the file stays.
    }
    auto again = fetch(source(server.url("/m.zip")), quick());
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(read_whole_file(again->path()), kFile);
}

// Without a digest nothing could vouch for a file joined from two presses: no cache then.
TEST_F(DownloadCacheTest, APackageWithoutADigestIsNotCached) {
    FileServer server(kFile, {breaking(50'000)});
    ASSERT_FALSE(fetch(source(server.url("/m.zip"), ""), quick()));
    EXPECT_TRUE(names_in(cache).empty());
}

// A second launcher neither appends to nor deletes an entry the first holds: it downloads beside
// its install instead.
TEST_F(DownloadCacheTest, AnEntryInUseIsLeftToItsHolder) {
    FileServer server(kFile, {});
    auto held = CacheEntry::open(cache, server.url("/m.zip"), digest_of(kFile));
    ASSERT_TRUE(held);
    EXPECT_FALSE(CacheEntry::open(cache, server.url("/m.zip"), digest_of(kFile)));

    auto fetched = fetch(PackageSource{server.url("/m.zip"), digest_of(kFile), "Town Of Us", cache}, quick());
    ASSERT_TRUE(fetched) << fetched.error();
    EXPECT_EQ(fetched->path(), staging / "package.zip");
    EXPECT_FALSE(fetched->cached());

    trim_download_cache(cache, {std::chrono::hours(0), 0});
    EXPECT_TRUE(fs::exists(held->path()));
    held.reset();
    EXPECT_TRUE(CacheEntry::open(cache, server.url("/m.zip"), digest_of(kFile)));
}

// The same with another process holding the entry, the way a second launcher would.
TEST_F(DownloadCacheTest, AnEntryAnotherProcessHoldsIsLeftAlone) {
#ifdef _WIN32
    GTEST_SKIP() << "holds the entry from a child made with fork()";
#else
    FileServer server(kFile, {});
    const auto url = server.url("/m.zip");
    const auto part = cache / (download_cache_key(url, digest_of(kFile)) + ".part");
    fs::create_directories(cache);
    int ready[2];
    int release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    const pid_t child = fork();
    if (child == 0) {
        // System calls only, between fork and exit.
        char byte = 'x';
        const int file = open(part.c_str(), O_RDWR | O_CREAT, 0600);
        if (file < 0 || flock(file, LOCK_EX) != 0 || write(file, "held", 4) != 4 ||
            write(ready[1], &byte, 1) != 1)
            _exit(1);
        (void)!read(release[0], &byte, 1);
        _exit(0);
    }
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);

    auto fetched = fetch(source(url), quick());
    ASSERT_TRUE(fetched) << fetched.error();
    EXPECT_FALSE(fetched->cached());
    EXPECT_EQ(read_whole_file(fetched->path()), kFile);
    trim_download_cache(cache, {std::chrono::hours(0), 0});
    EXPECT_EQ(read_whole_file(part), "held");

    ASSERT_EQ(write(release[1], "x", 1), 1);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    for (int handle : {ready[0], ready[1], release[0], release[1]}) close(handle);
    // Let go (also when a launcher is killed), the entry is free again.
    EXPECT_TRUE(CacheEntry::open(cache, url, digest_of(kFile)));
#endif
}

TEST_F(DownloadCacheTest, TheBoundRemovesTheOldestFirst) {
    fs::create_directories(cache);
    const auto now = fs::file_time_type::clock::now();
    const auto make = [&](std::string name, std::size_t size, std::chrono::hours age) {
        temp.write("cache/" + name + ".part", std::string(size, 'x'));
        temp.write("cache/" + name + ".json", "{}");
        fs::last_write_time(cache / (name + ".part"), now - age);
    };
    make("week-old", 10, std::chrono::hours(24 * 7 + 1));
    make("oldest", 400, std::chrono::hours(30));
    make("older", 400, std::chrono::hours(20));
    make("newer", 400, std::chrono::hours(10));
    temp.write("cache/orphan.json", "{}");
    temp.write("cache/notes.txt", "not ours");

    trim_download_cache(cache, {std::chrono::hours(24 * 7), 1000});
    EXPECT_EQ(names_in(cache), (std::vector<std::string>{"newer.json", "newer.part", "notes.txt",
                                                         "older.json", "older.part"}));

    // The real bound: 2 GiB and 7 days.
    const DownloadCacheLimits limits;
    EXPECT_EQ(limits.max_bytes, std::uint64_t{2} * 1024 * 1024 * 1024);
    EXPECT_EQ(limits.max_age, std::chrono::hours(24 * 7));
}

// A game package already downloaded and checked is not downloaded again when the install it was
// for failed later (here: the mod's own package was missing); it leaves the cache once an install
// has used it.
TEST_F(DownloadCacheTest, AFailedInstallKeepsItsCheckedPackages) {
    const auto game = testing::ZipBuilder().stored("Among Us.exe", noise(200'000, 13)).build();
    const auto mod = testing::ZipBuilder().file("BepInEx/plugins/Town.dll", "town").build();
    auto mod_served = std::make_shared<bool>(false);
    testing::LoopbackServer server;
    server.serve_bytes("/game.zip", game);
    server.server().Get("/mod.zip", [&](const httplib::Request&, httplib::Response& response) {
        if (!*mod_served) {
            response.status = 404;
            return;
        }
        response.set_content(mod, "application/zip");
    });
    server.start();
    const PackageSource game_source{server.base_url() + "/game.zip", digest_of(game), "Among Us 2021.3.5",
                                    cache};
    const PackageSource mod_source{server.base_url() + "/mod.zip", digest_of(mod), "Town Of Us", cache};
    const auto target = temp / "game";
    const auto game_fetches = [&] {
        const auto requests = server.requests();
        return std::ranges::count_if(requests,
                                     [](const auto& request) { return request.target == "/game.zip"; });
    };

    JobControl first;
    auto failed = install_packages({target, game_source, mod_source, "town"}, first, quick().limits);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(),
              "could not download Town Of Us: " + server.base_url() + "/mod.zip: status code 404");
    EXPECT_TRUE(testing::settle());
    EXPECT_FALSE(fs::exists(target));
    EXPECT_EQ(names_in(cache).size(), 2u);  // the game package, whole, and its record

    *mod_served = true;
    JobControl second;
    auto installed = install_packages({target, game_source, mod_source, "town"}, second, quick().limits);
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_EQ(read_whole_file(target / "Among Us.exe"), noise(200'000, 13));
    EXPECT_EQ(game_fetches(), 1);
    // The served entries go after the folder's lock is let go, in the background.
    EXPECT_TRUE(testing::settle());
    EXPECT_TRUE(names_in(cache).empty());
}

// A cache that cannot hold the packages (a file where its folder should be, its volume full) does
// not stop the install: the packages go through the game folder's staging, as before there was a
// cache, and the result says so once, naming the cache folder (and for a full volume, the volume).
TEST_F(DownloadCacheTest, ACacheThatCannotBeUsedLeavesTheDownloadToTheGameFolder) {
    const auto game_zip = testing::ZipBuilder().stored("Among Us.exe", noise(200'000, 13)).build();
    const auto mod_zip = testing::ZipBuilder().file("BepInEx/plugins/Town.dll", "town").build();
    testing::LoopbackServer server;
    server.serve_bytes("/games/2021.4.12.zip", game_zip);
    server.serve_bytes("/files/town.zip", mod_zip);
    server.start();

    struct Case {
        std::string name;
        std::unique_ptr<testing::SmallDisk> disk;  // holds the cache when set
    };
    std::vector<Case> cases;
    cases.push_back({"a file where the folder should be", nullptr});
    if (auto disk = testing::SmallDisk::mount(64 * 1024)) {
        cases.push_back({"a full volume", std::move(disk)});
    } else {
        std::cout << "no small disk here (needs root to mount a tmpfs): only the first case runs\n";
    }
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& [name, disk] = cases[i];
        SCOPED_TRACE(name);
        fs::path folder = temp / ("cache-" + std::to_string(i));
        if (disk) {
            folder = disk->path() / "downloads";
        } else {
            std::ofstream(folder) << "not a folder";
        }
        ModJob job{CatalogMod{.id = "town",
                              .name = "Town Of Us",
                              .version = "1.1",
                              .file = "files/town.zip",
                              .sha256 = digest_of(mod_zip)},
                   CatalogGame{"2021.4.12", "games/2021.4.12.zip", digest_of(game_zip)},
                   utf8_from_path(temp / ("game-" + std::to_string(i))), std::nullopt};
        job.download_cache = folder;
        JobControl control;
        auto installed = install_mod(server.base_url(), job, control, quick().limits);
        ASSERT_TRUE(installed) << installed.error();
        const auto text = installed_text("town", *installed);
        const auto note = "the download cache " + utf8_from_path(folder) + " could not be used (";
        EXPECT_TRUE(text.starts_with("town installed - 2 files; " + note)) << text;
        EXPECT_TRUE(text.ends_with("), so the download went into the game folder instead")) << text;
        EXPECT_EQ(text.find(note), text.rfind(note)) << "said once: " << text;
        if (disk) {
            EXPECT_NE(text.find("not enough space on " + utf8_from_path(fs::canonical(disk->path()))),
                      std::string::npos)
                << text;
        }
        EXPECT_EQ(
            read_whole_file(temp / ("game-" + std::to_string(i)) / "2021.4.12-Town-Of-Us-1.1/Among Us.exe"),
            noise(200'000, 13));
    }
}

}  // namespace
}  // namespace vortelin
