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

inline constexpr std::string_view kNoDigest = "the release names no SHA-256 digest";
inline constexpr std::string_view kSignatureDamaged = "the release's signature is not a minisign signature";

// The published release when its version is above the running one (Version's order); none on any
// failure, and none for a text that is no version.
std::optional<LauncherRelease> check_launcher_release(const std::string& base_url);

// Downloads the release beside its final name while hashing it, and publishes it as
// "Vortelin-Launcher-<version>.exe" in folder only once the digest matched and, when the build
// trusts keys, the signature by one of them holds over exactly the downloaded bytes and names this
// version, this file's name and its size (ReleaseClaim). Every build refuses a version that is not
// newer than the running one and a release without a digest; a build without keys also one whose
// signature is no minisign signature. The download stops past the signed size (past
// 256 MiB without keys). Returns the saved file's full path as text. A failure or a cancel leaves
// nothing behind.
Outcome<std::string> download_launcher_release(const std::string& base_url, const LauncherRelease& release,
                                               const std::filesystem::path& folder, JobControl& control,
                                               const ReleaseKeys& trusted_keys,
                                               const TransferLimits& limits = {});

// The folder of the running executable, else ".".
std::filesystem::path update_target_folder();

}  // namespace vortelin
