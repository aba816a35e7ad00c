#include "support/fake_services.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace vortelin::testing {

Services fake_services(const std::filesystem::path& config_folder) {
    const auto unavailable = [] { return Failure("not available in this test"); };
    Services services;
    services.jobs.check_release = [] { return std::optional<LauncherRelease>(); };
    services.jobs.download_release = [=](LauncherRelease, std::filesystem::path,
                                         JobControl&) -> Outcome<std::string> { return unavailable(); };
    services.jobs.fetch_plugins = [=](std::filesystem::path, std::string,
                                      JobControl&) -> Outcome<PluginDownload> { return unavailable(); };
    services.jobs.fetch_catalog = [](std::optional<std::string>, bool, JobControl&) -> CatalogOutcome {
        return std::unexpected(CatalogFailure{"not available in this test"});
    };
    services.jobs.sign_in = [=](auto, JobControl&) -> Outcome<SignedIn> { return unavailable(); };
    services.jobs.mod_job = [=](ModJob, JobControl&) -> Outcome<ModJobDone> { return unavailable(); };
    services.jobs.find_games = [] { return std::vector<FoundGame>{}; };
    services.config_folder = config_folder;
    services.default_game_folder = "C:\\Program Files (x86)\\Steam\\steamapps\\common\\Among Us";
    services.game_server_address = "127.0.0.1";
    services.pick_folder = [](std::optional<std::filesystem::path>) { return std::optional<std::string>(); };
    services.show_file = [](const std::filesystem::path&) -> Outcome<void> { return {}; };
    services.update_folder = [] { return std::filesystem::path("."); };
    services.clock_seconds = [] { return std::int64_t{1700000000}; };
    services.start_play = [](const PlayDecision&) -> Outcome<void> { return {}; };
    return services;
}

void finish_tasks(LauncherApp& app, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (app.pending().tasks > 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "tasks still pending after the timeout";
            return;
        }
        app.poll_tasks();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void wait_for_workers(const LauncherApp& app, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (app.pending().workers > 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "workers still running after the timeout";
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

}  // namespace vortelin::testing
