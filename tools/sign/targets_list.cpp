/*
 * Builds, numbers and signs the list of files that a content folder publishes. published_targets
 * walks the catalog and the optional manifest, and hash_target hashes each named file once its
 * path has been checked. The caller passes the result, with a number such as next_targets_version
 * gives, to write_signed_targets, which makes the JSON text, signs exactly those bytes and
 * replaces both files. Nothing is written before that last step, and a failure on the way names
 * the file or entry at fault.
 */
#include "targets_list.hpp"

#include <openssl/evp.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>

namespace vortelin::signing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

struct MdContextFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

Outcome<std::string> read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return Failure(path.string() + ": cannot be opened");
    std::ostringstream text;
    // An empty file sets the fail state of text, not of in, so it is returned as an empty string;
    // read_json then refuses it as not being JSON.
    text << in.rdbuf();
    if (in.bad()) return Failure(path.string() + ": could not be read");
    return text.str();
}

Outcome<json> read_json(const fs::path& path) {
    auto text = read_text(path);
    if (!text) return Failure(text.error());
    // With exceptions switched off, a syntax error gives a discarded value, which the next line
    // tests. Arrays and plain values are refused as well, so callers can look up members straight
    // away.
    auto value = json::parse(*text, nullptr, false);
    if (value.is_discarded() || !value.is_object()) return Failure(path.string() + ": not a JSON object");
    return value;
}

// A missing member, one that is no string and an object that is no object all give an empty
// string, so callers treat empty as absent.
std::string text_at(const json& object, const char* key) {
    if (!object.is_object()) return {};
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// A path below files/ as the server resolves it: relative, without "..".
bool stays_below(const std::string& path) {
    // An entry without a "file" member arrives here as an empty path, which would otherwise name
    // the files folder itself.
    if (path.empty()) return false;
    const fs::path relative(path);
    // Joining a rooted path with operator/ discards the folder on the left: files joined with
    // "/a/b" is just "/a/b". The root name is tested separately because on Windows "C:a" has a
    // drive but is not absolute.
    if (relative.is_absolute() || relative.has_root_name() || relative.has_root_directory()) return false;
    // Compares whole components, so "mods/../x" is refused while "mods/a..b" passes.
    for (const auto& part : relative) {
        if (part == "..") return false;
    }
    return true;
}

Outcome<TargetFile> hash_target(const fs::path& files, const std::string& path) {
    // Must come before the path is joined and opened.
    if (!stays_below(path)) return Failure("\"" + path + "\" is not a path below files/");
    const auto file = files / fs::path(path);
    std::ifstream in(file, std::ios::binary);
    if (!in) return Failure(file.string() + ": cannot be opened");
    std::unique_ptr<EVP_MD_CTX, MdContextFree> sha(EVP_MD_CTX_new());
    EVP_DigestInit_ex(sha.get(), EVP_sha256(), nullptr);
    std::vector<char> buffer(1024 * 1024);
    std::uint64_t size = 0;
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        const auto count = static_cast<std::size_t>(in.gcount());
        EVP_DigestUpdate(sha.get(), buffer.data(), count);
        // Counted from the bytes just hashed and not asked of the file system, so size and digest
        // describe the same data.
        size += count;
    }
    if (in.bad()) return Failure(file.string() + ": could not be read");
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(sha.get(), digest, &length);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 15];
    }
    // Keeps the path as the entry spells it, without the files folder, because it becomes the key
    // in targets.json.
    return TargetFile{path, std::move(hex), size};
}

// One entry of catalog.json or manifest.json: its file hashed, its announced digest held to it.
Outcome<void> add_target(const fs::path& files, const json& entry, const std::string& where,
                         std::vector<TargetFile>& targets) {
    const auto path = text_at(entry, "file");
    auto target = hash_target(files, path);
    if (!target) return Failure(where + ": " + target.error());
    const auto announced = text_at(entry, "sha256");
    // An entry without a digest is accepted and gets the computed one. The comparison is by text
    // and the computed digits are lower case, so an announced digest in upper case fails.
    if (!announced.empty() && announced != target->sha256) {
        return Failure(where + ": " + path + " has SHA-256 " + target->sha256 + ", not " + announced +
                       " as it says: correct it before signing");
    }
    // A file named by several entries is listed once. This comes after the digest check on
    // purpose: a second entry for the same path still has its own announced digest compared. Paths
    // are compared as spelled.
    for (const auto& known : targets) {
        if (known.path == path) return {};
    }
    targets.push_back(std::move(*target));
    return {};
}

Outcome<void> write_whole(const fs::path& path, const std::string& text) {
    // The temporary file sits beside its target, targets.json.new for targets.json, so that the
    // rename stays within one file system and readers find the old file or the new one, not a
    // half-written one.
    auto temporary = path;
    temporary += ".new";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        // Closing flushes the buffer, so a full disk shows in the state tested next. It also has
        // to happen before the rename, as Windows may refuse to move an open file.
        out.close();
        if (!out) return Failure(temporary.string() + ": could not be written");
    }
    std::error_code error;
    fs::rename(temporary, path, error);
    if (error) return Failure(path.string() + ": " + error.message());
    return {};
}

}  // namespace

Outcome<std::vector<TargetFile>> published_targets(const fs::path& content) {
    const auto files = content / "files";
    std::vector<TargetFile> targets;
    auto catalog = read_json(content / "catalog.json");
    if (!catalog) return Failure(catalog.error());
    for (const char* list : {"mods", "games"}) {
        const auto entries = catalog->find(list);
        // A catalog without this list, or with something other than an array there, adds nothing
        // and is no error.
        if (entries == catalog->end() || !entries->is_array()) continue;
        for (const auto& entry : *entries) {
            // The name only serves the failure message. The string_view makes this a comparison of
            // text; two plain char pointers would be compared by address.
            const auto name = text_at(entry, list == std::string_view("mods") ? "id" : "version");
            if (auto added =
                    add_target(files, entry, std::string("catalog.json ") + list + " " + name, targets);
                !added)
                return Failure(added.error());
        }
    }
    // A community without plugins has no manifest.
    if (fs::exists(content / "manifest.json")) {
        auto manifest = read_json(content / "manifest.json");
        if (!manifest) return Failure(manifest.error());
        const auto plugins = manifest->find("plugins");
        if (plugins != manifest->end() && plugins->is_array()) {
            for (const auto& entry : *plugins) {
                if (auto added = add_target(files, entry, "manifest.json plugins", targets); !added)
                    return Failure(added.error());
            }
        }
    }
    return targets;
}

std::string utc_time(std::int64_t seconds) {
    using namespace std::chrono;
    const sys_seconds when{std::chrono::seconds(seconds)};
    // floor rounds towards the earlier day, also before 1970, so the time left over is never
    // negative: -1 gives 1969-12-31T23:59:59Z, and 90061 gives 1970-01-02T01:01:01Z.
    const auto day = floor<days>(when);
    const year_month_day date{day};
    const hh_mm_ss time{when - day};
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()));
    return text;
}

std::string targets_document(const std::vector<TargetFile>& targets, std::uint64_t version,
                             std::int64_t expires) {
    // Made an object explicitly, so that an empty list is written as {} and not as null.
    json listed = json::object();
    for (const auto& target : targets)
        listed[target.path] = {{"sha256", target.sha256}, {"size", target.size}};
    const json document{{"expires", utc_time(expires)}, {"targets", std::move(listed)}, {"version", version}};
    return document.dump(2) + "\n";
}

Outcome<std::uint64_t> next_targets_version(const fs::path& content) {
    const auto path = content / "targets.json";
    // Only a missing file starts the count at 1. One that exists but cannot be read or parsed is a
    // failure, since starting again would lose the number reached so far.
    if (!fs::exists(path)) return 1;
    auto document = read_json(path);
    if (!document) return Failure(document.error());
    const auto version = document->find("version");
    // The parser stores whole numbers from zero up as unsigned, so a negative number, a fraction
    // or a quoted number is refused. A stored 41 gives 42.
    if (version == document->end() || !version->is_number_unsigned())
        return Failure(path.string() + ": no \"version\" number to count on from");
    return version->get<std::uint64_t>() + 1;
}

Outcome<void> write_signed_targets(const SecretKey& key, const fs::path& content,
                                   const std::vector<TargetFile>& targets, std::uint64_t version,
                                   std::int64_t expires, std::int64_t signing_time) {
    // The text is made once, then signed and written from the same string; any difference, even in
    // white space, would break the signature.
    const auto document = targets_document(targets, version, expires);
    const auto signature =
        sign(key, {reinterpret_cast<const std::uint8_t*>(document.data()), document.size()},
             default_trusted_comment("targets.json", signing_time));
    // A launcher that reads between the two writes sees a list and a signature that do not match
    // and refuses them for that job; it never takes a list its signature does not cover.
    if (auto written = write_whole(content / "targets.json.minisig", signature); !written) return written;
    return write_whole(content / "targets.json", document);
}

}  // namespace vortelin::signing
