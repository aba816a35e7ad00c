#include "update/release.hpp"

#include <nlohmann/json.hpp>

#include "net/download.hpp"
#include "platform/os.hpp"
#include "server/http_client.hpp"
#include "support/files.hpp"
#include "support/json_text.hpp"
#include "update/version.hpp"

namespace vortelin {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kDefaultFile = "Vortelin-Launcher.exe";

// What a build that trusts no keys saves at most: nothing signed says how large the release is, and
// a launcher weighs a few MB, so a server cannot fill the disk before the digest is checked.
constexpr std::uint64_t kUnsignedSizeLimit = std::uint64_t{256} * 1024 * 1024;

// The last part of the published path: the name the release was signed under.
std::string_view file_name_of(std::string_view published) {
    const auto slash = published.rfind('/');
    return slash == std::string_view::npos ? published : published.substr(slash + 1);
}

// A signed release is for exactly one version and one file: validly signed old bytes published as
// another version, or under another name, are refused before they are downloaded.
Outcome<void> claim_matches(const ReleaseClaim& claim, const LauncherRelease& release) {
    if (claim.version != release.version)
        return Failure("the download's signature is for version " + claim.version + ", not " +
                       release.version);
    if (claim.file != file_name_of(release.file))
        return Failure("the download's signature is for " + claim.file + ", not for the published file");
    return {};
}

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
    // Only ever forward: an older release, even validly signed, would bring back what a newer one
    // fixed (a community that withdraws a release publishes a higher one).
    if (!is_newer_version(version, kRunningVersion)) return std::nullopt;
    return LauncherRelease{std::move(version), string_or(*answer, "file", kDefaultFile),
                           string_or(*answer, "sha256", ""), string_or(*answer, "signature", "")};
}

Outcome<std::string> download_launcher_release(const std::string& base_url, const LauncherRelease& release,
                                               const fs::path& folder, JobControl& control,
                                               const ReleaseKeys& trusted_keys,
                                               const TransferLimits& limits) {
    // A release this build could never accept is refused before a byte is downloaded.
    if (!is_newer_version(release.version, kRunningVersion))
        return Failure("version " + release.version + " is not newer than this launcher");
    if (release.sha256.empty()) return Failure(std::string(kNoDigest));
    std::optional<TrustedSignature> signature;
    std::optional<ReleaseClaim> claim;
    if (!trusted_keys.empty()) {
        auto found = VORTELIN_TRY(find_trusted_signature(release.signature, trusted_keys));
        auto named = VORTELIN_TRY(signed_claim(found));
        VORTELIN_TRY(claim_matches(named, release));
        signature = std::move(found);
        claim = std::move(named);
    } else if (!release.signature.empty() && !minisign::parse_signature(release.signature)) {
        // Unchecked without a key, but a damaged signature means a damaged release: every build
        // that trusts keys refuses it, so this one does not take it either.
        return Failure(std::string(kSignatureDamaged));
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
    options.size_limit = claim ? claim->size : kUnsignedSizeLimit;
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
        if (error.beyond_size_limit) {
            return Failure(claim ? "the download is larger than its signed size (" +
                                       std::to_string(claim->size) + " bytes)"
                                 : "the download is larger than a launcher can be (" +
                                       std::to_string(kUnsignedSizeLimit / (1024 * 1024)) + " MiB)");
        }
        if (error.stage == HttpError::Stage::Stopped)
            return Failure(utf8_from_path(target) + ": " + error.description);
        return Failure(failure_text(error, "download failed: ", "download failed: "));
    }
    control.begin(JobStage::Verifying, name);
    const auto discard = [&] { fs::remove(temporary, ignored); };
    if (claim && downloaded->size != claim->size) {
        discard();
        return Failure("the download is " + std::to_string(downloaded->size) + " bytes, not the signed " +
                       std::to_string(claim->size));
    }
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
