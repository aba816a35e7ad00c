#include "update/release.hpp"

#include <nlohmann/json.hpp>

#include "net/download.hpp"
#include "platform/os.hpp"
#include "server/http_client.hpp"
#include "support/files.hpp"
#include "support/json_text.hpp"

namespace vortelin {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kDefaultFile = "Vortelin-Launcher.exe";

// A key that is present as a JSON string counts, even when empty; anything else takes the default.
std::string string_or(const nlohmann::json& object, std::string_view key, std::string_view fallback) {
    return has_string(object, key) ? string_at(object, key) : std::string(fallback);
}

}  // namespace

std::optional<LauncherRelease> check_launcher_release(const std::string& base_url) {
    auto text = http_get_text(base_url + "/launcher.json");
    if (!text) return std::nullopt;
    auto answer = parse_json(*text);
    if (!answer || !has_string(*answer, "version")) return std::nullopt;
    auto version = string_at(*answer, "version");
    if (version == kRunningVersion) return std::nullopt;
    return LauncherRelease{std::move(version), string_or(*answer, "file", kDefaultFile),
                           string_or(*answer, "sha256", ""), string_or(*answer, "signature", "")};
}

Outcome<std::string> download_launcher_release(const std::string& base_url, const LauncherRelease& release,
                                               const fs::path& folder, JobControl& control,
                                               const ReleaseKeys& trusted_keys,
                                               const TransferLimits& limits) {
    // A release this build could never accept is refused before a byte is downloaded.
    std::optional<TrustedSignature> signature;
    if (!trusted_keys.empty()) {
        auto found = find_trusted_signature(release.signature, trusted_keys);
        if (!found) return Failure(std::move(found.error()));
        signature = std::move(*found);
    }
    std::error_code ignored;
    const auto name = "Vortelin-Launcher-" + sanitize_name(release.version) + ".exe";
    const auto target = fs::absolute(folder, ignored) / path_from_utf8(name);
    // Written beside the target and renamed when verified: an interrupted or rejected download never
    // leaves an executable under the name the player would run.
    const auto temporary = temporary_sibling(target);
    control.begin(JobStage::Downloading, name);
    // The signature's hash is taken as the bytes arrive, so the file need not be read again.
    StreamOptions options{limits, &control, {}};
    std::optional<minisign::FileCheck> streamed_check;
    std::uint64_t streamed_bytes = 0;
    if (signature) {
        streamed_check.emplace(signature->signature, signature->key);
        options.observe = [&](std::span<const std::uint8_t> piece) {
            streamed_check->update(piece);
            streamed_bytes += piece.size();
        };
    }
    auto downloaded = stream_to_file(base_url + "/" + release.file, temporary, options);
    if (!downloaded) {
        const auto& error = downloaded.error();
        if (error.stage == HttpError::Stage::Stopped)
            return Failure(utf8_from_path(target) + ": " + error.description);
        return Failure(failure_text(error, "download failed: ", "download failed: "));
    }
    control.begin(JobStage::Verifying, name);
    const auto discard = [&] { fs::remove(temporary, ignored); };
    if (!digest_matches(downloaded->sha256, release.sha256)) {
        discard();
        return Failure("the download failed the integrity check");
    }
    if (signature) {
        // Bytes are only ever added at the file's end, so a check that saw as many bytes as the file
        // holds saw exactly its bytes and decides at once; one that saw more (a download that
        // started over after a break) reads the file once.
        auto checked = streamed_bytes == downloaded->size ? signature_verdict(*streamed_check)
                                                          : check_file_signature(temporary, *signature);
        if (!checked) {
            discard();
            return Failure(std::move(checked.error()));
        }
    }
    if (control.cancelled()) {
        discard();
        return Failure(std::string(kCancelled));
    }
    control.past_the_point_of_no_return();
    std::error_code error;
    platform::replace_path(temporary, target, error);
    if (error) {
        discard();
        return Failure(utf8_from_path(target) + ": " + describe_os_error(error));
    }
    return utf8_from_path(target);
}

fs::path update_target_folder() {
    const auto executable = platform::executable_path();
    if (!executable || !executable->has_parent_path() || executable->parent_path().empty()) return ".";
    return executable->parent_path();
}

}  // namespace vortelin
