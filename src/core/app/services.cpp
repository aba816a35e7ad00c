#include "app/services.hpp"

#include <chrono>

#include "app/build_settings.hpp"
#include "game/running_game.hpp"
#include "platform/os.hpp"
#include "platform/utf8_path.hpp"
#include "update/community_targets.hpp"

namespace vortelin {
namespace {

std::int64_t now_seconds() {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
}

// A build that trusts keys installs only what the community signed: each job fetches and verifies
// the signed list itself, so none installs against a list it has not checked.
Outcome<std::optional<SignedTargets>> signed_targets_for_job(const std::string& base_url,
                                                             const ReleaseKeys& keys,
                                                             const ConfigFolder& config,
                                                             const TransferLimits& limits,
                                                             JobControl& control) {
    if (keys.empty()) return std::optional<SignedTargets>();
    auto list = VORTELIN_TRY(
        fetch_signed_targets(base_url, keys, config, now_seconds(), StreamOptions{limits, &control}));
    return std::optional<SignedTargets>(std::move(list));
}

}  // namespace

Jobs real_jobs(std::string base_url, ConfigFolder config, TransferLimits limits, Trust trust) {
    Jobs jobs;
    jobs.check_release = [base_url] { return check_launcher_release(base_url); };
    jobs.download_release = [base_url, limits, keys = trust.release_keys](
                                LauncherRelease release, std::filesystem::path folder, JobControl& control) {
        return download_launcher_release(base_url, release, folder, control, keys, limits);
    };
    jobs.fetch_plugins = [base_url, limits, config, keys = trust.release_keys](
                             std::filesystem::path folder, std::string version,
                             JobControl& control) -> Outcome<PluginDownload> {
        auto list = VORTELIN_TRY(signed_targets_for_job(base_url, keys, config, limits, control));
        return fetch_plugins(base_url, folder, version, control, limits, config,
                             list.has_value() ? &*list : nullptr);
    };
    jobs.fetch_catalog = [base_url, limits](std::optional<std::string> token, bool refresh,
                                            JobControl& control) {
        return fetch_catalog(base_url, token, refresh, StreamOptions{limits, &control});
    };
    jobs.sign_in = [base_url, require_state = trust.require_sign_in_state](
                       std::function<void(const std::string&)> login_address, JobControl& control) {
        SignInOptions options;
        options.require_state = require_state;
        options.control = &control;
        options.open_browser = [login_address = std::move(login_address)](const std::string& url) {
            if (login_address) login_address(url);
            platform::open_in_browser(url);
        };
        return run_sign_in(base_url, options);
    };
    jobs.mod_job = [base_url, limits, config, keys = trust.release_keys](
                       ModJob job, JobControl& control) -> Outcome<ModJobDone> {
        if (!job.remove) {
            auto list = VORTELIN_TRY(signed_targets_for_job(base_url, keys, config, limits, control));
            job.signed_targets = std::move(list);
        }
        return run_mod_job(base_url, job, control, limits, config);
    };
    jobs.set_job = [base_url, limits, config, keys = trust.release_keys](
                       SetJob job, JobControl& control) -> Outcome<SetJobDone> {
        auto list = signed_targets_for_job(base_url, keys, config, limits, control);
        if (!list) return Failure(std::move(list.error()));
        job.signed_targets = std::move(*list);
        return run_set_job(base_url, job, control, limits, config);
    };
    jobs.find_games = [] { return find_game_folders(game_search_places()); };
    jobs.recover = [config](std::vector<std::filesystem::path> folders) {
        return recover_folders(config, std::move(folders));
    };
    return jobs;
}

Services real_services() {
    Services services;
    services.config_folder = platform::config_folder();
    services.jobs = real_jobs(std::string(built_in_server_url()), services.config_folder, {},
                              Trust{built_in_release_keys(), built_in_require_sign_in_state()});
    services.default_game_folder = platform::default_game_folder();
    services.game_server_address = std::string(built_in_game_server_address());
    services.show_file = [](const std::filesystem::path& file) -> Outcome<void> {
        const auto answer = platform::show_in_file_manager(file);
        if (answer.accepted()) return {};
        return Failure(opener_refusal(answer));
    };
    services.update_folder = [] { return update_target_folder(); };
    services.start_update = [](const std::filesystem::path& program,
                               const std::vector<std::string>& arguments) {
        return platform::start_watched(utf8_from_path(program), arguments);
    };
    // Replaced in place where a running program's file can be renamed and the new one started in
    // its name: Windows. Elsewhere the saved file is started as it is.
    if (platform::kWindows) services.running_program = platform::executable_path();
    services.start_play = [](const PlayDecision& decision) { return start_play(decision); };
    services.running_games = [] { return running_game_programs(); };
    services.windows = platform::kWindows;
    services.download_cache = platform::download_cache_folder();
    services.clock_seconds = [] {
        const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
        return seconds < 0 ? std::int64_t{0} : static_cast<std::int64_t>(seconds);
    };
    return services;
}

}  // namespace vortelin
