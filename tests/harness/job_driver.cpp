// Runs one job of the launcher on a real folder, in a process of its own, for the harnesses that
// kill jobs half way or run two at once (kill_harness.py, concurrent_installs.py) and the tests
// of the folder lock across processes.
//
//   job-driver install FOLDER PACKAGE.zip ID LABEL VERSION [--update] [--config DIR]
//                      [--die-in STAGE --die-after N]
//       installs the package (served over loopback HTTP by this process) as the mod job does;
//       with --die-in, the process kills itself once the job is in that part of the move step
//       ("journal", "files", "commit", "clean up") and has moved N files.
//   job-driver remove FOLDER ID [--config DIR] [--die-in STAGE --die-after N]
//       removes the mod as the mod job does, dying as above when asked
//   job-driver set-job CONTENT FOLDER SET_CODE [--remove-extras] [--config DIR]
//                      [--die-in STAGE --die-after N]
//       "Get ready" for the pasted set against the reference server serving CONTENT (the catalog as
//       an anonymous player sees it), dying in its move step as above when asked
//   job-driver recover FOLDER [--config DIR]       what the launcher's start does
//   job-driver fail-job FOLDER [--config DIR]      a job that starts (recovering the folder) and
//                                                  then fails its download
//   job-driver hold FOLDER READY_FILE              takes the folder's lock, writes READY_FILE, and
//                                                  holds it until its input closes (or dies as a
//                                                  kill -9 would when it reads "die")
//
// It prints one line ("ok ...", "failed: ...", "stage <name>" lines while installing) and exits
// with 0 on success, 1 on failure, 2 on bad arguments.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "community_server/community_server.hpp"
#include "install/folder_lock.hpp"
#include "install/jobs_in_flight.hpp"
#include "install/recovery.hpp"
#include "install/staging.hpp"
#include "mods/mod_job.hpp"
#include "mods/mod_removal.hpp"
#include "mods/set_code.hpp"
#include "mods/set_job.hpp"
#include "server/http_client.hpp"
#include "support/files.hpp"
#include "support/loopback_server.hpp"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

using namespace vortelin;

[[noreturn]] void die() {
    // As a kill -9 would: no destructor, no flush, nothing of the job's own cleanup.
#ifdef _WIN32
    TerminateProcess(GetCurrentProcess(), 9);
#else
    std::raise(SIGKILL);
#endif
    std::_Exit(9);
}

struct Arguments {
    std::vector<std::string> words;
    bool update = false;
    bool remove_extras = false;
    ConfigFolder config;
    std::optional<std::string> die_in;
    std::uint64_t die_after = 0;
};

std::optional<Arguments> parse(int argc, char** argv) {
    Arguments arguments;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        const bool has_value = i + 1 < argc;
        if (word == "--update") {
            arguments.update = true;
        } else if (word == "--remove-extras") {
            arguments.remove_extras = true;
        } else if (word == "--config" && has_value) {
            arguments.config = path_from_utf8(argv[++i]);
        } else if (word == "--die-in" && has_value) {
            arguments.die_in = argv[++i];
        } else if (word == "--die-after" && has_value) {
            arguments.die_after = std::stoull(argv[++i]);
        } else {
            arguments.words.push_back(word);
        }
    }
    if (arguments.words.empty()) return std::nullopt;
    return arguments;
}

int report(const Outcome<std::string>& outcome) {
    if (outcome) {
        std::printf("ok %s\n", outcome->c_str());
        return 0;
    }
    std::printf("failed: %s\n", outcome.error().c_str());
    return 1;
}

// Watches the job's progress from beside it and ends the process at the chosen moment.
void watch_to_die(const JobControl& control, const std::string& subject, std::uint64_t after,
                  const std::atomic<bool>& ended) {
    while (!ended.load()) {
        const auto progress = control.progress();
        if (progress.stage == JobStage::Moving && progress.subject == subject && progress.done >= after)
            die();
        std::this_thread::yield();
    }
}

int install(const Arguments& arguments) {
    if (arguments.words.size() != 6) return 2;
    const auto& words = arguments.words;
    std::ifstream in(path_from_utf8(words[2]), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    testing::LoopbackServer server;
    server.serve_bytes("/package.zip", bytes.str());
    server.start();

    std::atomic<bool> ended{false};
    std::shared_ptr<JobControl> control;
    JobStage last_stage = JobStage::Starting;
    std::string last_subject;
    control = std::make_shared<JobControl>([&] {
        // Stage lines for a harness that times its kills.
        const auto progress = control->progress();
        if (progress.stage != last_stage || progress.subject != last_subject) {
            last_stage = progress.stage;
            last_subject = progress.subject;
            std::printf("stage %d %s\n", static_cast<int>(progress.stage), progress.subject.c_str());
            std::fflush(stdout);
        }
    });
    std::thread watcher;
    if (arguments.die_in) {
        watcher = std::thread([&] { watch_to_die(*control, *arguments.die_in, arguments.die_after, ended); });
    }
    PackageInstall job{path_from_utf8(words[1]),
                       std::nullopt,
                       {server.base_url() + "/package.zip", "", words[4]},
                       words[3],
                       words[5],
                       arguments.update,
                       arguments.config};
    auto installed = install_packages(job, *control);
    ended = true;
    if (watcher.joinable()) watcher.join();
    if (!installed) return report(Failure(installed.error()));
    return report(std::to_string(installed->files.size()) + " files");
}

int remove(const Arguments& arguments) {
    if (arguments.words.size() != 3) return 2;
    std::atomic<bool> ended{false};
    JobControl control;
    std::thread watcher;
    if (arguments.die_in) {
        watcher = std::thread([&] { watch_to_die(control, *arguments.die_in, arguments.die_after, ended); });
    }
    auto removed =
        remove_mod(arguments.words[2], path_from_utf8(arguments.words[1]), arguments.config, &control);
    ended = true;
    if (watcher.joinable()) watcher.join();
    if (!removed) return report(Failure(removed.error()));
    return report(removal_text(*removed));
}

// A fixed clock: the region's backup gets the same name in every run, so folders compare.
constexpr std::int64_t kSetJobClock = 1767225600;

int set_job(const Arguments& arguments) {
    if (arguments.words.size() != 4) return 2;
    const auto& words = arguments.words;
    community::CommunityServer server(
        {.content = path_from_utf8(words[1]), .log = [](const std::string&) {}});
    if (auto started = server.start(); !started) return report(Failure(started.error()));
    auto set = parse_set_code(words[3]);
    if (!set) return report(Failure(set.error()));
    auto catalog = fetch_catalog(server.public_url(), std::nullopt, false);
    if (!catalog) return report(Failure(catalog.error().text));
    SetJob job{.set = std::move(*set),
               .catalog = std::move(catalog->mods),
               .folder = words[2],
               .remove_extras = arguments.remove_extras,
               .game_server_address = "127.0.0.1",
               .clock_seconds = kSetJobClock};

    std::atomic<bool> ended{false};
    JobControl control;
    std::thread watcher;
    if (arguments.die_in) {
        watcher = std::thread([&] { watch_to_die(control, *arguments.die_in, arguments.die_after, ended); });
    }
    auto done = run_set_job(server.public_url(), job, control, {}, arguments.config);
    ended = true;
    if (watcher.joinable()) watcher.join();
    if (!done) return report(Failure(done.error()));
    return report(done->text + ": " + done->detail);
}

int recover(const Arguments& arguments) {
    if (arguments.words.size() != 2) return 2;
    // As the launcher's start: the folders noted in the config folder, and the game folder.
    auto folders = folders_with_jobs_in_flight(arguments.config);
    folders.push_back(path_from_utf8(arguments.words[1]));
    const auto recovered = recover_folders(arguments.config, std::move(folders));
    if (recovered.failure) return report(Failure(*recovered.failure));
    return report(recovered.did_something() ? recovered.text() : std::string("nothing to recover"));
}

int fail_job(const Arguments& arguments) {
    if (arguments.words.size() != 2) return 2;
    JobControl control;
    // Nothing listens on port 9 of the loopback address: the download fails at once.
    PackageInstall job{path_from_utf8(arguments.words[1]),
                       std::nullopt,
                       {"http://127.0.0.1:9/none.zip", "", "None"},
                       "none"};
    job.config = arguments.config;
    auto installed = install_packages(job, control);
    if (installed) return report(Failure(std::string("the job was meant to fail")));
    return report(installed.error());
}

int hold(const Arguments& arguments) {
    if (arguments.words.size() != 3) return 2;
    auto lock = FolderLock::take(path_from_utf8(arguments.words[1]));
    if (!lock) return report(Failure(lock.error()));
    if (!write_file(path_from_utf8(arguments.words[2]), std::string_view("locked"))) return 1;
    std::string line;
    while (std::getline(std::cin, line)) {
        if (line == "die") die();
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    http_global_init();
    const auto arguments = parse(argc, argv);
    int code = 2;
    if (arguments) {
        const auto& command = arguments->words[0];
        if (command == "install") code = install(*arguments);
        if (command == "remove") code = remove(*arguments);
        if (command == "set-job") code = set_job(*arguments);
        if (command == "recover") code = recover(*arguments);
        if (command == "fail-job") code = fail_job(*arguments);
        if (command == "hold") code = hold(*arguments);
    }
    if (code == 2)
        std::fprintf(stderr, "usage: see the comment at the top of tests/harness/job_driver.cpp\n");
    // A job's staging folder goes in the background; the launcher lives on meanwhile, so this does too.
    while (StagingFolder::removals_in_flight() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::fflush(stdout);
    return code;
}
