#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "server/http_client.hpp"
#include "support/build_info.hpp"
#include "support/outcome.hpp"
#include "tasks/job_control.hpp"
#include "update/release_signature.hpp"

namespace vortelin {

struct LauncherRelease {
    std::string version;
    std::string file;
    std::string sha256;
    std::string signature;  // the whole minisign signature file; empty when none is published
    friend bool operator==(const LauncherRelease&, const LauncherRelease&) = default;
};

// The published release when it differs from the running version; none on any failure.
std::optional<LauncherRelease> check_launcher_release(const std::string& base_url);

// Downloads the release beside its final name while hashing it, and publishes it as
// "Vortelin-Launcher-<version>.exe" in folder only once the digest matched and, when the build
// trusts keys, the signature by one of them holds over exactly the downloaded bytes. Returns the
// saved file's full path as text. A failure or a cancel leaves nothing behind.
Outcome<std::string> download_launcher_release(const std::string& base_url, const LauncherRelease& release,
                                               const std::filesystem::path& folder, JobControl& control,
                                               const ReleaseKeys& trusted_keys,
                                               const TransferLimits& limits = {});

// The folder of the running executable, else ".".
std::filesystem::path update_target_folder();

}  // namespace vortelin
