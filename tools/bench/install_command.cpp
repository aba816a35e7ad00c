#include "install_command.hpp"

#include <chrono>
#include <cstdio>
#include <string>

#include "mods/mod_job.hpp"
#include "server/http_client.hpp"
#include "support/files.hpp"

namespace vortelin::bench {
namespace {

const char* stage_name(JobStage stage) {
    switch (stage) {
        case JobStage::Starting: return "starting";
        case JobStage::Downloading: return "download + hash";
        case JobStage::Verifying: return "verify";
        case JobStage::Unpacking: return "unpack (staged)";
        case JobStage::Moving: return "move into place";
        case JobStage::Removing: return "remove";
    }
    return "?";
}

}  // namespace

int install_command(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: vortelin-bench install URL SHA256 FOLDER\n");
        return 2;
    }
    http_global_init();
    using Clock = std::chrono::steady_clock;
    JobControl control;
    const auto start = Clock::now();
    auto installed = install_packages(path_from_utf8(argv[4]), std::nullopt, PackageSource{argv[2], argv[3], "package"},
                                      "bench-package", control);
    const auto end = Clock::now();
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
        std::printf("%-18s %8.0f ms\n", stage_name(stages[i].stage), ms(stages[i].at, until));
    }
    std::printf("%-18s %8.0f ms  (%zu files; record written, staging removed)\n", "total", ms(start, end),
                installed->size());
    return 0;
}

}  // namespace vortelin::bench
