#include "install_command.hpp"

#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "mods/mod_job.hpp"
#include "server/http_client.hpp"
#include "support/files.hpp"

namespace vortelin::bench {
namespace {

const char* stage_name(JobStage stage) {
    switch (stage) {
        case JobStage::Starting:
            return "starting";
        case JobStage::Downloading:
            return "download + hash";
        case JobStage::Verifying:
            return "verify";
        case JobStage::Unpacking:
            return "unpack (staged)";
        case JobStage::Flushing:
            return "flush (staged)";
        case JobStage::Moving:
            return "move into place";
        case JobStage::Removing:
            return "remove";
        case JobStage::Checking:
            return "digests";
    }
    return "?";
}

// CPU time used by the calling thread, in milliseconds; -1 where the system cannot tell.
double thread_cpu_ms() {
#ifdef CLOCK_THREAD_CPUTIME_ID
    timespec now{};
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now) != 0) return -1;
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
#else
    return -1;
#endif
}

// Where to cancel: a stage and how far into it, in percent; or a time after the start, in
// milliseconds, whatever stage the job is in then.
struct CancelPoint {
    JobStage stage;
    std::uint64_t percent = 25;
    std::optional<std::chrono::milliseconds> after;
};

// "download", "unpack", "flush", "download:50", "after:1200".
std::optional<CancelPoint> cancel_point(std::string_view text) {
    CancelPoint point{JobStage::Downloading};
    std::optional<std::uint64_t> number;
    if (const auto colon = text.find(':'); colon != std::string_view::npos) {
        const auto digits = text.substr(colon + 1);
        std::uint64_t value = 0;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        if (error != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
        number = value;
        text = text.substr(0, colon);
    }
    if (text == "after") {
        if (!number) return std::nullopt;
        point.after = std::chrono::milliseconds(*number);
        return point;
    }
    if (number && *number > 100) return std::nullopt;
    point.percent = number.value_or(25);
    if (text == "download") return point;
    if (text == "unpack") return CancelPoint{JobStage::Unpacking, point.percent};
    if (text == "flush") return CancelPoint{JobStage::Flushing, point.percent};
    return std::nullopt;
}

// Cancels the install once it is that far and says how long the job took to end. Past the point
// of no return the window offers no Cancel: a press there is no cancel, and is only noted.
void cancel_in(CancelPoint point, JobControl& control, std::atomic<bool>& ended,
               std::chrono::steady_clock::time_point& cancelled_at, std::string& stage, bool& too_late) {
    const auto start = std::chrono::steady_clock::now();
    while (!ended) {
        const auto progress = control.progress();
        const bool due =
            point.after ? std::chrono::steady_clock::now() - start >= *point.after
                        : progress.stage == point.stage && progress.done > 0 &&
                              (progress.total == 0 || progress.done * 100 >= progress.total * point.percent);
        if (due) {
            stage = stage_name(progress.stage);
            too_late = !progress.can_cancel;
            cancelled_at = std::chrono::steady_clock::now();
            control.cancel();
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace

int install_command(int argc, char** argv) {
    constexpr const char* kUsage =
        "usage: vortelin-bench install URL SHA256 FOLDER [--cancel-in "
        "download|unpack|flush[:PERCENT]|after:MS]\n"
        "                             [--cache FOLDER] [--reconnect-wait MS]\n";
    if (argc < 5) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    std::optional<CancelPoint> cancel_at;
    std::optional<std::filesystem::path> cache;
    TransferLimits limits;
    for (int i = 5; i < argc; i += 2) {
        const std::string_view option = argv[i];
        const std::string_view value = i + 1 < argc ? argv[i + 1] : "";
        long long wait = -1;
        if (option == "--cancel-in" && (cancel_at = cancel_point(value))) {
        } else if (option == "--cache" && !value.empty()) {
            cache = path_from_utf8(value);
        } else if (option == "--reconnect-wait" &&
                   std::from_chars(value.data(), value.data() + value.size(), wait).ec == std::errc{} &&
                   wait >= 0) {
            limits.first_reconnect_wait = std::chrono::milliseconds(wait);
        } else {
            std::fputs(kUsage, stderr);
            return 2;
        }
    }
    http_global_init();
    using Clock = std::chrono::steady_clock;
    // The CPU time the job's own thread had used when each stage began: the move step runs on that
    // thread alone, so wall time against CPU time shows how long it waited.
    std::vector<double> stage_cpu;
    const JobControl* watched = nullptr;
    const auto job_thread = std::this_thread::get_id();
    JobControl control([&] {
        // Unpacking threads wake the window too; only the job's thread begins stages.
        if (std::this_thread::get_id() != job_thread || !watched) return;
        if (watched->stages().size() > stage_cpu.size()) stage_cpu.push_back(thread_cpu_ms());
    });
    watched = &control;
    std::atomic<bool> ended{false};
    Clock::time_point cancelled_at{};
    std::string cancelled_in;
    bool too_late = false;
    std::thread canceller;
    if (cancel_at)
        canceller =
            std::thread([&] { cancel_in(*cancel_at, control, ended, cancelled_at, cancelled_in, too_late); });
    const auto start = Clock::now();
    PackageInstall install{path_from_utf8(argv[4]), std::nullopt,
                           PackageSource{argv[2], argv[3], "package", cache}, "bench-package"};
    auto installed = install_packages(install, control, limits);
    const auto end = Clock::now();
    const auto end_cpu = thread_cpu_ms();
    ended = true;
    // A cancelled job's staging folder goes in the background; let it finish before the process does.
    while (StagingFolder::removals_in_flight() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (canceller.joinable()) canceller.join();
    if (cancel_at && too_late) {
        std::printf("no cancel: past the point of no return in %s\n", cancelled_in.c_str());
        return installed ? 0 : 1;
    }
    if (cancel_at && cancelled_at != Clock::time_point{}) {
        std::printf("cancel to end of job: %.1f ms in %s (%s)\n",
                    std::chrono::duration<double, std::milli>(end - cancelled_at).count(),
                    cancelled_in.c_str(), installed ? "it finished anyway" : installed.error().c_str());
        return installed ? 1 : 0;
    }
    if (!installed) {
        std::fprintf(stderr, "%s\n", installed.error().c_str());
        return 1;
    }
    const auto stages = control.stages();
    const auto ms = [](Clock::time_point from, Clock::time_point to) {
        return std::chrono::duration<double, std::milli>(to - from).count();
    };
    for (std::size_t i = 0; i < stages.size(); ++i) {
        const auto until = i + 1 < stages.size() ? stages[i + 1].at : end;
        std::string name = stage_name(stages[i].stage);
        if (stages[i].stage == JobStage::Moving && !stages[i].subject.empty())
            name += ": " + stages[i].subject;
        std::printf("%-24s %8.0f ms", name.c_str(), ms(stages[i].at, until));
        if (i < stage_cpu.size() && stage_cpu[i] >= 0) {
            const auto cpu_until = i + 1 < stage_cpu.size() ? stage_cpu[i + 1] : end_cpu;
            std::printf("   (job thread's CPU %6.0f ms)", cpu_until - stage_cpu[i]);
        }
        std::printf("\n");
    }
    std::printf(
        "%-24s %8.0f ms  (%zu files; record written; what the move replaced is removed in the background)\n",
        "total", ms(start, end), installed->files.size());
    return 0;
}

}  // namespace vortelin::bench
