/*
 * Measures what a whole set job costs beyond its bare downloads. It writes a small community's
 * content and a template game folder below a temporary root, serves the content from an in-process
 * server, and then in each round first downloads the files one by one and next runs the set job on
 * a new copy of the template. Both times come from the same server at the same throttle, so their
 * ratio shows the job's own overhead. Rounds whose job succeeds feed the medians printed at the
 * end.
 */
#include "set_command.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "community_server/community_server.hpp"
#include "demo_content/zip_writer.hpp"
#include "install/staging.hpp"
#include "mods/set_job.hpp"
#include "net/download.hpp"
#include "platform/os.hpp"
#include "platform/utf8_path.hpp"
#include "support/files.hpp"
#include "support/sha256.hpp"

namespace vortelin::bench {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

// A xorshift generator: the same seed gives the same bytes in each run, and so the same digests.
// The lowest bit is forced on because a state of zero would stay zero for ever.
std::string noise(std::size_t size, std::uint32_t seed) {
    std::string bytes(size, '\0');
    std::uint32_t state = seed | 1;
    for (auto& byte : bytes) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = static_cast<char>(state & 0xFF);
    }
    return bytes;
}

std::string digest(std::string_view bytes) {
    return sha256_hex({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

// True only if both steps succeed; the parent folders must exist before the file can be written.
bool put(const fs::path& path, std::string_view bytes) {
    return create_folders(path.parent_path()) && write_file(path, bytes);
}

// Lays out a 2048-byte file: 32 zero bytes, a 35-character marker and 30 more zeros put the game
// version at offset 97, with a zero byte after it. The version is the same text that the plugins,
// the mods and the set name, so change them together.
std::string game_data() {
    std::string bytes(32, '\0');
    bytes += "globalgamemanagers (bench stand-in)";
    bytes.append(30, '\0');
    bytes += "2021.4.12";
    bytes.append(1, '\0');
    bytes.resize(2048, '\0');
    return bytes;
}

struct Bench {
    // Holds the served content, the template and each round's folders, so removing it clears up
    // the whole run.
    fs::path root;
    std::vector<std::string> files;  // below files/: what the job downloads, in its order
};

// Four mods of mib MiB each in 20 files (a and b installed at 1.0 in the template folder), the
// region's two plugins.
bool write_content(Bench& bench, std::size_t mib) {
    const auto content = bench.root / "content";
    json mods = json::array();
    json plugins = json::array();
    for (const auto* plugin : {"VortelinRegions.dll", "VortelinNetFix.dll"}) {
        const auto bytes = noise(1024 * 1024, static_cast<std::uint32_t>(std::strlen(plugin)));
        if (!put(content / "files" / plugin, bytes)) return false;
        plugins.push_back({{"file", plugin}, {"versions", {"2021.4.12"}}, {"sha256", digest(bytes)}});
        bench.files.emplace_back(plugin);
    }
    std::uint32_t seed = 7;
    // The template gets an old version of a and b further down, while c and d are absent from it,
    // so one job covers both updates and new installs.
    for (const auto* id : {"c", "d", "a", "b"}) {
        std::vector<demo::ZipEntry> entries;
        // The size is divided in whole bytes: 16 MiB over 20 parts gives 838860 bytes each, 16
        // bytes short of the full size in all.
        for (int i = 0; i < 20; ++i)
            entries.push_back({"BepInEx/plugins/" + std::string(id) + "/part" + std::to_string(i) + ".dll",
                               noise(mib * 1024 * 1024 / 20, ++seed)});
        const auto zip = demo::make_zip(entries);
        if (!zip) return false;
        const std::string package(zip->begin(), zip->end());
        // This path below files/ serves three uses that must agree: where the package is written,
        // what the catalog names, and what the plain download adds to the server's address.
        const auto file = "mods/" + std::string(id) + "-2.0.zip";
        if (!put(content / "files" / file, package)) return false;
        mods.push_back({{"id", id},
                        {"name", "Mod " + std::string(id)},
                        {"version", "2.0"},
                        {"file", file},
                        {"sha256", digest(package)},
                        {"gameVersions", {"2021.4.12"}},
                        {"roles", {"everyone"}}});
        bench.files.push_back(file);
    }
    const auto game = bench.root / "template";
    json record;
    for (const auto* id : {"a", "b"}) {
        const auto name = "BepInEx/plugins/" + std::string(id) + "/old.dll";
        if (!put(game / name, "1.0")) return false;
        // The braces make a JSON array, so the record for a is a list with the one path
        // "BepInEx/plugins/a/old.dll".
        record[id] = {name};
    }
    return put(content / "catalog.json", json{{"mods", mods}}.dump()) &&
           put(content / "manifest.json", json{{"plugins", plugins}}.dump()) &&
           put(content / "users.json", R"({"users":[]})") && put(game / "Among Us.exe", "MZ") &&
           put(game / "Among Us_Data/globalgamemanagers", game_data()) &&
           put(game / "BepInEx/vortelin-installed.json", record.dump()) &&
           put(game / "BepInEx/vortelin-versions.json", R"({"a":"1.0","b":"1.0"})");
}

// These names are also the keys under which stage times are summed, so two stages given the same
// name would be merged in the printout.
std::string stage_text(JobStage stage) {
    switch (stage) {
        case JobStage::Starting:
            return "start";
        case JobStage::Downloading:
            return "download";
        case JobStage::Verifying:
            return "verify";
        case JobStage::Unpacking:
            return "unpack";
        case JobStage::Flushing:
            return "flush";
        case JobStage::Moving:
            return "move";
        case JobStage::Removing:
            return "remove";
        case JobStage::Checking:
            return "plan";
    }
    return "?";
}

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Needs at least one value. It sorts its own copy, so the caller's list keeps its order. With an
// even count it takes the upper of the two middle values: 100, 200, 300 and 400 give 300.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int set_job_command(int argc, char** argv) {
    std::size_t mib = 16;
    std::uint64_t throttle = 0;
    int rounds = 3;
    bool cache = false;
    for (int i = 2; i < argc; ++i) {
        const std::string_view option = argv[i];
        if (option == "--cache") {
            cache = true;
            continue;
        }
        // An option without its value at the end stops the parsing and keeps the default. An
        // unknown option is passed over together with the word after it.
        if (i + 1 >= argc) break;
        if (option == "--mib") mib = std::stoul(argv[i + 1]);
        // Decimal megabytes, unlike the MiB of the mod size: 5 becomes 5000000, which the heading
        // divides back to 5 MB/s.
        if (option == "--throttle") throttle = std::stoull(argv[i + 1]) * 1000 * 1000;
        if (option == "--rounds") rounds = std::stoi(argv[i + 1]);
        ++i;
    }
    // The process id keeps benches that run at the same time out of each other's folders.
    Bench bench{fs::temp_directory_path() / ("vortelin-bench-set-" + std::to_string(platform::process_id())),
                {}};
    std::error_code error;
    fs::remove_all(bench.root, error);
    if (!write_content(bench, mib)) {
        std::fprintf(stderr, "could not write the bench's content below %s\n",
                     utf8_from_path(bench.root).c_str());
        return 1;
    }
    community::CommunityServer server(
        {.content = bench.root / "content", .throttle = throttle, .log = [](const std::string&) {}});
    if (auto started = server.start(); !started) {
        std::fprintf(stderr, "%s\n", started.error().c_str());
        return 1;
    }
    auto catalog = fetch_catalog(server.public_url(), std::nullopt, false);
    if (!catalog) {
        std::fprintf(stderr, "%s\n", catalog.error().text.c_str());
        return 1;
    }
    ModSet set{"Bench night", std::nullopt, "",
               "2021.4.12",   true,         {{"a", "2.0"}, {"b", "2.0"}, {"c", "2.0"}, {"d", "2.0"}}};
    std::printf(
        "set of 4 mods of %zu MiB and 2 plugins of 1 MiB, %s\n", mib,
        throttle ? (std::to_string(throttle / 1000 / 1000) + " MB/s").c_str() : "loopback at full speed");

    std::vector<double> downloads_ms, jobs_ms;
    int failed = 0;
    for (int round = 0; round < rounds; ++round) {
        // The same files, one after another, through the launcher's own download (hashed on the way).
        const auto downloads = bench.root / "downloads";
        (void)create_folders(downloads);
        // Adds up only the time inside the download calls. A failed download ends the command,
        // since without the full sum there is nothing to compare the job with.
        double sum = 0;
        for (std::size_t i = 0; i < bench.files.size(); ++i) {
            const auto start = Clock::now();
            auto fetched = download_to_file(server.public_url() + "/" + bench.files[i], bench.files[i],
                                            downloads / ("file-" + std::to_string(i)), StreamOptions{});
            sum += ms_since(start);
            if (!fetched) {
                std::fprintf(stderr, "download: %s\n", fetched.error().c_str());
                return 1;
            }
        }
        fs::remove_all(downloads, error);

        const auto game = bench.root / ("game-" + std::to_string(round));
        // Each round needs its own copy, because the job changes the folder and the next round
        // must again start from the old versions.
        fs::copy(bench.root / "template", game, fs::copy_options::recursive, error);
        SetJob job{.set = set,
                   .catalog = catalog->mods,
                   .folder = utf8_from_path(game),
                   .game_server_address = "127.0.0.1",
                   .clock_seconds = 1767225600};
        // As the launcher runs it: downloads wait in the cache, and each verified package is kept there
        // for a roll back. Emptied each round, so every round downloads everything.
        if (cache) {
            fs::remove_all(bench.root / "cache", error);
            job.download_cache = bench.root / "cache";
        }
        // New for each round, so the stage marks read below belong to this job alone.
        JobControl control;
        const auto start = Clock::now();
        auto done = run_set_job(server.public_url(), job, control, {}, bench.root / "config");
        const auto job_ms = ms_since(start);
        // The staging folder goes in the background once the job has ended: not the job's time.
        while (StagingFolder::removals_in_flight() > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        fs::remove_all(game, error);
        // A failed round is counted but adds to neither list, so both medians cover the same
        // rounds.
        if (!done) {
            std::fprintf(stderr, "job: %s\n", done.error().c_str());
            ++failed;
            continue;
        }
        downloads_ms.push_back(sum);
        jobs_ms.push_back(job_ms);
        // The percentage is the job's extra time over the downloads: 2000 ms and 2100 ms print as
        // +5.0%.
        std::printf("round %d: downloads %.0f ms, job %.0f ms (%+.1f%%): %s\n", round + 1, sum, job_ms,
                    (job_ms / sum - 1) * 100, done->detail.c_str());
        // Where the job's time went, by stage.
        const auto marks = control.stages();
        // A stage that begins more than once is summed into one figure, and the map prints the
        // stages by name, not in the order they ran.
        std::map<std::string, double> by_stage;
        for (std::size_t i = 0; i < marks.size(); ++i) {
            // The last stage ends at the job's measured end, rebuilt from its start and duration
            // in whole milliseconds. Reading the clock here would add the wait for the staging
            // folder's removal.
            const auto end = i + 1 < marks.size()
                                 ? marks[i + 1].at
                                 : start + std::chrono::milliseconds(static_cast<long long>(job_ms));
            by_stage[stage_text(marks[i].stage)] +=
                std::chrono::duration<double, std::milli>(end - marks[i].at).count();
        }
        std::printf("        ");
        for (const auto& [stage, ms] : by_stage) std::printf(" %s %.0f ms;", stage.c_str(), ms);
        std::printf("\n");
    }
    // With no successful round there is no median to take.
    if (!jobs_ms.empty()) {
        const auto downloads = median(downloads_ms);
        const auto jobs = median(jobs_ms);
        std::printf("median: downloads %.0f ms, job %.0f ms (%+.1f%%)\n", downloads, jobs,
                    (jobs / downloads - 1) * 100);
    }
    fs::remove_all(bench.root, error);
    return failed ? 1 : 0;
}

}  // namespace vortelin::bench
