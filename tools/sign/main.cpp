// vortelin-sign: signs launcher releases in minisign's format (see README.md beside this file).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "signing.hpp"
#include "targets_list.hpp"

namespace fs = std::filesystem;
using namespace vortelin;

namespace {

constexpr const char* kUsage =
    "usage:\n"
    "  vortelin-sign generate <secret key file> <public key file>\n"
    "      makes a key pair; prints the public key for VORTELIN_RELEASE_KEYS\n"
    "  vortelin-sign public <secret key file>\n"
    "      prints the public key of a secret key\n"
    "  vortelin-sign release <secret key file> <file> <version>\n"
    "      signs a launcher release: writes <file>.minisig whose trusted comment names the version,\n"
    "      the file's name and its size (launchers that trust the key require them)\n"
    "  vortelin-sign sign <secret key file> <file> [<trusted comment>]\n"
    "      writes <file>.minisig (Ed25519 over the file's BLAKE2b-512, as minisign signs)\n"
    "  vortelin-sign verify <public key file or RW... key> <file> [<signature file>]\n"
    "      checks a signature the way the launcher does (default signature file: <file>.minisig)\n"
    "  vortelin-sign entry <file> <version> <path below files/> [<signature file>]\n"
    "      prints the launcher.json that publishes the file (default signature file: <file>.minisig);\n"
    "      refuses a signature that does not name this version, file name and size\n"
    "  vortelin-sign targets <secret key file> <content folder> [<days valid>]\n"
    "      signs the list of every package and plugin the folder's catalog.json and manifest.json\n"
    "      publish: writes targets.json (numbered one higher, valid 90 days unless told) and its\n"
    "      targets.json.minisig\n";

constexpr long kDefaultTargetsDays = 90;

int fail(const std::string& message) {
    std::fprintf(stderr, "vortelin-sign: %s\n", message.c_str());
    return 1;
}

Outcome<std::string> read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return Failure(path.string() + ": cannot be opened");
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) return Failure(path.string() + ": could not be read");
    return text.str();
}

// New files only: a key pair is never overwritten by accident. The secret key is readable by its
// owner alone before a byte of it is written.
Outcome<void> write_new(const fs::path& path, const std::string& text, bool secret) {
    std::error_code error;
    if (fs::exists(path, error)) return Failure(path.string() + " exists already; not replaced");
    {
        std::ofstream created(path, std::ios::binary);
        if (!created) return Failure(path.string() + ": cannot be created");
    }
    if (secret)
        fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace,
                        error);
    if (error) return Failure(path.string() + ": " + error.message());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out) return Failure(path.string() + ": could not be written");
    return {};
}

Outcome<signing::SecretKey> load_secret_key(const fs::path& path) {
    auto text = read_text(path);
    if (!text) return Failure(text.error());
    auto key = signing::parse_secret_key(*text);
    if (!key) return Failure(path.string() + ": " + key.error());
    return key;
}

Outcome<minisign::PublicKey> load_public_key(const std::string& argument) {
    if (argument.starts_with("RW") && !fs::exists(argument)) return minisign::parse_public_key(argument);
    auto text = read_text(argument);
    if (!text) return Failure(text.error());
    auto key = minisign::parse_public_key(*text);
    if (!key) return Failure(argument + ": " + key.error());
    return key;
}

int generate(const fs::path& secret_path, const fs::path& public_path) {
    auto key = signing::generate_key();
    if (!key) return fail(key.error());
    const auto public_key = key->public_key();
    if (auto written = write_new(secret_path, signing::secret_key_file(*key), true); !written)
        return fail(written.error());
    if (auto written = write_new(public_path, signing::public_key_file(public_key), false); !written)
        return fail(written.error());
    std::printf(
        "secret key: %s (not encrypted: keep it private)\npublic key: %s\nkey id:     %s\n\n"
        "Build the launcher with -DVORTELIN_RELEASE_KEYS=%s\n",
        secret_path.string().c_str(), public_path.string().c_str(),
        minisign::key_id_text(public_key.id).c_str(), minisign::public_key_line(public_key).c_str());
    return 0;
}

std::int64_t unix_now() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Replaces <file>.minisig and prints its path.
int write_signature(const fs::path& file, const std::string& signature) {
    fs::path signature_path = file;
    signature_path += ".minisig";
    std::error_code ignored;
    fs::remove(signature_path, ignored);
    if (auto written = write_new(signature_path, signature, false); !written) return fail(written.error());
    std::printf("%s\n", signature_path.string().c_str());
    return 0;
}

int sign_release(const fs::path& secret_path, const fs::path& file, const std::string& version) {
    auto key = load_secret_key(secret_path);
    if (!key) return fail(key.error());
    auto signature = signing::sign_release(*key, file, version, unix_now());
    if (!signature) return fail(signature.error());
    return write_signature(file, *signature);
}

int sign(const fs::path& secret_path, const fs::path& file, const std::vector<std::string>& rest) {
    auto key = load_secret_key(secret_path);
    if (!key) return fail(key.error());
    const auto now = unix_now();
    const auto comment =
        rest.empty() ? signing::default_trusted_comment(file.filename().string(), now) : rest.front();
    if (comment.find_first_of("\r\n") != std::string::npos)
        return fail("the trusted comment must be one line");
    auto signature = signing::sign_file(*key, file, comment);
    if (!signature) return fail(signature.error());
    return write_signature(file, *signature);
}

fs::path signature_path_of(const fs::path& file, const std::vector<std::string>& rest, std::size_t at) {
    if (rest.size() > at) return rest[at];
    fs::path path = file;
    path += ".minisig";
    return path;
}

int verify(const std::string& key_argument, const fs::path& file, const std::vector<std::string>& rest) {
    auto key = load_public_key(key_argument);
    if (!key) return fail(key.error());
    auto text = read_text(signature_path_of(file, rest, 0));
    if (!text) return fail(text.error());
    if (auto checked = signing::verify_file(*key, file, *text); !checked) return fail(checked.error());
    std::printf("signature verified\ntrusted comment: %s\n",
                minisign::parse_signature(*text)->trusted_comment.c_str());
    return 0;
}

int entry(const fs::path& file, const std::string& version, const std::string& published,
          const std::vector<std::string>& rest) {
    auto signature = read_text(signature_path_of(file, rest, 0));
    if (!signature) return fail(signature.error());
    if (!minisign::parse_signature(*signature))
        return fail("not a minisign signature: " + signature_path_of(file, rest, 0).string());
    auto json = signing::release_entry(file, version, published, *signature);
    if (!json) return fail(json.error());
    std::fputs(json->c_str(), stdout);
    return 0;
}

std::int64_t now_seconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

int targets(const fs::path& secret_path, const fs::path& content, const std::vector<std::string>& rest) {
    long days = kDefaultTargetsDays;
    if (!rest.empty()) {
        char* end = nullptr;
        days = std::strtol(rest.front().c_str(), &end, 10);
        if (end == rest.front().c_str() || *end != '\0' || days < 1 || days > 3650)
            return fail("days valid must be a whole number from 1 to 3650");
    }
    auto key = load_secret_key(secret_path);
    if (!key) return fail(key.error());
    auto published = signing::published_targets(content);
    if (!published) return fail(published.error());
    auto version = signing::next_targets_version(content);
    if (!version) return fail(version.error());
    const auto now = now_seconds();
    const auto expires = now + days * 24 * 60 * 60;
    if (auto written = signing::write_signed_targets(*key, content, *published, *version, expires, now);
        !written)
        return fail(written.error());
    std::printf("%s: %zu packages and plugins, number %llu, expires %s\n%s\n",
                (content / "targets.json").string().c_str(), published->size(),
                static_cast<unsigned long long>(*version), signing::utc_time(expires).c_str(),
                (content / "targets.json.minisig").string().c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const auto command = arguments.empty() ? std::string() : arguments[0];
    const auto count = arguments.size();
    const auto rest_from = [&](std::size_t at) {
        return std::vector<std::string>(arguments.begin() + static_cast<std::ptrdiff_t>(std::min(at, count)),
                                        arguments.end());
    };
    if (command == "generate" && count == 3) return generate(arguments[1], arguments[2]);
    if (command == "public" && count == 2) {
        auto key = load_secret_key(arguments[1]);
        if (!key) return fail(key.error());
        std::printf("%s\n", minisign::public_key_line(key->public_key()).c_str());
        return 0;
    }
    if (command == "release" && count == 4) return sign_release(arguments[1], arguments[2], arguments[3]);
    if (command == "sign" && (count == 3 || count == 4))
        return sign(arguments[1], arguments[2], rest_from(3));
    if (command == "verify" && (count == 3 || count == 4))
        return verify(arguments[1], arguments[2], rest_from(3));
    if (command == "entry" && (count == 4 || count == 5))
        return entry(arguments[1], arguments[2], arguments[3], rest_from(4));
    if (command == "targets" && (count == 3 || count == 4))
        return targets(arguments[1], arguments[2], rest_from(3));
    std::fputs(kUsage, stderr);
    return 2;
}
