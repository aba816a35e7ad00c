// Signed launcher updates: minisign's format, the refusals of a build that trusts keys, and
// interop both ways with Debian's minisign.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "app/build_settings.hpp"
#include "signing.hpp"
#include "support/base64.hpp"
#include "support/files.hpp"
#include "support/loopback_server.hpp"
#include "support/sha256.hpp"
#include "support/temp_folder.hpp"
#include "support/text.hpp"
#include "update/release.hpp"

namespace vortelin {
namespace {

namespace fs = std::filesystem;
using testing::LoopbackServer;
using testing::TempFolder;

std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string digest_of(std::string_view text) {
    return sha256_hex(bytes_of(text));
}

signing::SecretKey new_key() {
    auto key = signing::generate_key();
    EXPECT_TRUE(key);
    return *key;
}

// The lines of a signature file, to take apart and put together again.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (auto end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += line + "\n";
    return text;
}

// The signature line with one byte of its decoded form changed.
std::string with_signature_byte(const std::string& signature, std::size_t at, std::uint8_t value) {
    auto lines = lines_of(signature);
    auto bytes = *base64_decode(lines[1]);
    bytes[at] = value;
    lines[1] = base64_encode(bytes);
    return joined(lines);
}

std::string flipped_signature_byte(const std::string& signature, std::size_t at) {
    auto bytes = *base64_decode(lines_of(signature)[1]);
    return with_signature_byte(signature, at, static_cast<std::uint8_t>(bytes[at] ^ 0x01));
}

TEST(Base64, DecodesOnlyTheOneSpellingOfEachText) {
    struct Case {
        std::string_view text;
        std::optional<std::string_view> decoded;
    };
    for (const auto& [text, decoded] : {Case{"", ""},
                                        {"QQ==", "A"},
                                        {"QUI=", "AB"},
                                        {"QUJD", "ABC"},
                                        {"QR==", std::nullopt},  // bits that no byte takes
                                        {"QUJ=", std::nullopt},
                                        {"QQ=", std::nullopt},
                                        {"Q===", std::nullopt},
                                        {"QQ==QQ==", std::nullopt},
                                        {"QU JD", std::nullopt},
                                        {"QUJD\n", std::nullopt},
                                        {"QU-D", std::nullopt}}) {
        SCOPED_TRACE(text);
        const auto bytes = base64_decode(text);
        ASSERT_EQ(bytes.has_value(), decoded.has_value());
        if (decoded) {
            EXPECT_EQ(std::string(bytes->begin(), bytes->end()), *decoded);
            EXPECT_EQ(base64_encode(*bytes), text);
        }
    }
}

TEST(MinisignFormat, ReadsPublicKeysAloneOrAsFiles) {
    const auto key = new_key().public_key();
    const auto line = minisign::public_key_line(key);
    EXPECT_TRUE(line.starts_with("RW"));
    EXPECT_EQ(line.size(), 56u);
    for (const auto& text : {line, line + "\n", signing::public_key_file(key), "\n" + line + "\r\n"}) {
        SCOPED_TRACE(text);
        const auto parsed = minisign::parse_public_key(text);
        ASSERT_TRUE(parsed) << parsed.error();
        EXPECT_EQ(*parsed, key);
    }
    for (const auto& text : {std::string(), line.substr(1), line + line,
                             // The same bytes under the algorithm marker "ED" (public keys are "Ed").
                             "RU" + line.substr(2), "untrusted comment: x\n" + line + "\n" + line,
                             // A signature's line, not a key.
                             lines_of(signing::sign(new_key(), bytes_of("x"), "c"))[1]}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(minisign::parse_public_key(text));
    }
}

TEST(MinisignFormat, KeyIdsReadAsMinisignShowsThem) {
    EXPECT_EQ(minisign::key_id_text({0xB6, 0x1C, 0x5A, 0x14, 0xE3, 0x93, 0xE4, 0xCD}), "CDE493E3145A1CB6");
}

TEST(MinisignFormat, SecretKeysReadBackAndPasswordsAreNamed) {
    const auto key = new_key();
    const auto text = signing::secret_key_file(key);
    const auto parsed = signing::parse_secret_key(text);
    ASSERT_TRUE(parsed) << parsed.error();
    EXPECT_EQ(parsed->id, key.id);
    EXPECT_EQ(parsed->seed, key.seed);

    auto lines = lines_of(text);
    auto bytes = *base64_decode(lines[1]);
    bytes[2] = 'S';
    bytes[3] = 'c';
    lines[1] = base64_encode(bytes);
    const auto encrypted = signing::parse_secret_key(joined(lines));
    ASSERT_FALSE(encrypted);
    EXPECT_TRUE(encrypted.error().starts_with("the secret key is protected by a password"))
        << encrypted.error();

    bytes = *base64_decode(lines_of(text)[1]);
    bytes[bytes.size() - 40] ^= 1;  // the stored public half
    lines[1] = base64_encode(bytes);
    EXPECT_FALSE(signing::parse_secret_key(joined(lines)));
}

// A launcher release on a loopback server, downloaded the way the launcher does it.
class SignedRelease : public ::testing::Test {
  protected:
    static constexpr std::string_view kFile = "launcher/Vortelin-Launcher-1.5.0.exe";

    void SetUp() override {
        exe = "MZ signed pretend launcher\n" + std::string(300'000, 'x');
        server.server().Get("/" + std::string(kFile),
                            [this](const httplib::Request&, httplib::Response& response) {
                                response.set_content(exe, "application/octet-stream");
                            });
        server.start();
    }

    LauncherRelease release(std::string signature) const {
        return {"1.5.0", std::string(kFile), digest_of(exe), std::move(signature)};
    }

    // What the community signs for this release: its version, file name and size.
    std::string comment() const {
        return release_comment({"1.5.0", "Vortelin-Launcher-1.5.0.exe", exe.size()}, 1767225600);
    }

    Outcome<std::string> download(const LauncherRelease& published, const ReleaseKeys& keys) {
        JobControl control;
        return download_launcher_release(server.base_url(), published, folder.path(), control, keys);
    }

    bool file_was_downloaded() const {
        const auto requests = server.requests();
        return std::any_of(requests.begin(), requests.end(),
                           [](const auto& request) { return request.target.ends_with(kFile); });
    }

    // Nothing at all in the folder: no saved file, no temporary one.
    bool folder_is_empty() const { return fs::is_empty(folder.path()); }

    std::string exe;
    LoopbackServer server;
    TempFolder folder;
    signing::SecretKey key = new_key();
};

TEST_F(SignedRelease, EveryRefusalSavesNothingAndSaysWhy) {
    const auto trusted = key.public_key();
    const auto good = signing::sign(key, bytes_of(exe), comment());
    const auto other = new_key();
    // Another key that claims the trusted key's id: the id matches, the signature does not.
    auto impostor = new_key();
    impostor.id = key.id;
    const std::string not_trusted(kNotSignedByTrustedKey);
    // A signature that does not parse says why.
    const auto unreadable = [&](std::string_view why) { return not_trusted + ": " + std::string(why); };
    const std::string mismatch(kSignatureMismatch);

    struct Case {
        std::string label;
        std::function<std::string()> signature;  // the published signature
        std::function<void()> change;            // what else happens before the download
        std::string failure;
        bool downloads;  // whether the refusal comes only after the download
    };
    auto lines = lines_of(good);
    const Case cases[] = {
        {"missing", [] { return std::string(); }, {}, unreadable("a signature has four lines"), false},
        {"not a signature",
         [] { return std::string("hello"); },
         {},
         unreadable("a signature has four lines"),
         false},
        {"three lines",
         [&] {
             return joined({lines[0], lines[1], lines[2]});
         },
         {},
         unreadable("a signature has four lines"),
         false},
        {"no untrusted comment",
         [&] {
             return joined({"comment: x", lines[1], lines[2], lines[3]});
         },
         {},
         unreadable("the first line of a signature starts with \"untrusted comment: \""),
         false},
        {"signature line not base64",
         [&] {
             return joined({lines[0], lines[1] + "!", lines[2], lines[3]});
         },
         {},
         unreadable("the signature is not base64 of 74 bytes"),
         false},
        {"unknown algorithm marker",
         [&] { return with_signature_byte(good, 1, 'X'); },
         {},
         unreadable("the signature's algorithm is neither \"ED\" nor \"Ed\""),
         false},
        {"wrong key id", [&] { return flipped_signature_byte(good, 2); }, {}, not_trusted, false},
        {"another key", [&] { return signing::sign(other, bytes_of(exe), "c"); }, {}, not_trusted, false},
        {"flipped byte in the signature",
         [&] { return flipped_signature_byte(good, 40); },
         {},
         mismatch,
         false},
        {"flipped byte in the file", [&] { return good; }, [&] { exe[1000] ^= 0x20; }, mismatch, true},
        {"one byte more in the file", [&] { return good; }, [&] { exe += '\0'; },
         "the download is larger than its signed size (" + std::to_string(exe.size()) + " bytes)", true},
        {"trusted comment changed",
         [&] {
             return joined({lines[0], lines[1],
                            "trusted comment: version:1.5.0 file:evil.exe size:" + std::to_string(exe.size()),
                            lines[3]});
         },
         {},
         mismatch,
         false},
        {"flipped byte in the global signature",
         [&] {
             auto global = *base64_decode(lines[3]);
             global[7] ^= 1;
             return joined({lines[0], lines[1], lines[2], base64_encode(global)});
         },
         {},
         mismatch,
         false},
        {"prehashed signature marked legacy",
         [&] { return with_signature_byte(good, 1, 'd'); },
         {},
         mismatch,
         true},
        {"legacy signature marked prehashed",
         [&] {
             return with_signature_byte(
                 signing::sign(key, bytes_of(exe), comment(), minisign::Algorithm::Legacy), 1, 'D');
         },
         {},
         mismatch,
         true},
        {"same key id, another key",
         [&] { return signing::sign(impostor, bytes_of(exe), comment()); },
         {},
         mismatch,
         false},
    };
    const auto published_exe = exe;
    for (const auto& [label, signature, change, failure, downloads] : cases) {
        SCOPED_TRACE(label);
        exe = published_exe;
        const auto published = release(signature());
        if (change) change();
        // The published digest is of what is served: only the signature can tell.
        auto served = published;
        served.sha256 = digest_of(exe);
        const auto requests_before = server.requests().size();
        auto saved = download(served, {trusted});
        ASSERT_FALSE(saved);
        EXPECT_EQ(saved.error(), failure);
        EXPECT_TRUE(folder_is_empty());
        const bool downloaded = server.requests().size() > requests_before;
        EXPECT_EQ(downloaded, downloads)
            << "a refusal that the signature alone decides comes before the download";
    }
}

TEST_F(SignedRelease, AcceptedSignaturesSaveExactlyThePublishedBytes) {
    const auto rotated = new_key();  // the next key, shipped a release early
    struct Case {
        std::string label;
        const signing::SecretKey* by;
        minisign::Algorithm algorithm;
        ReleaseKeys keys;
    };
    const Case cases[] = {
        {"prehashed", &key, minisign::Algorithm::Prehashed, {key.public_key()}},
        {"legacy", &key, minisign::Algorithm::Legacy, {key.public_key()}},
        {"by the next key",
         &rotated,
         minisign::Algorithm::Prehashed,
         {key.public_key(), rotated.public_key()}},
        {"by the old key", &key, minisign::Algorithm::Prehashed, {rotated.public_key(), key.public_key()}},
    };
    for (const auto& [label, by, algorithm, keys] : cases) {
        SCOPED_TRACE(label);
        auto saved = download(release(signing::sign(*by, bytes_of(exe), comment(), algorithm)), keys);
        ASSERT_TRUE(saved) << saved.error();
        EXPECT_EQ(folder.read("Vortelin-Launcher-1.5.0.exe"), exe);
        EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), {}), 1);
    }
}

// A download that did not stream the whole file past the check (one that took up an earlier part)
// is checked by reading the file once.
TEST_F(SignedRelease, AFileOnDiskIsCheckedByReadingIt) {
    const auto signature = signing::sign(key, bytes_of(exe), "comment");
    const minisign::PublicKey keys[] = {key.public_key()};
    const auto trusted = find_trusted_signature(signature, keys);
    ASSERT_TRUE(trusted) << trusted.error();
    for (const auto algorithm : {minisign::Algorithm::Prehashed, minisign::Algorithm::Legacy}) {
        const auto by_algorithm =
            *find_trusted_signature(signing::sign(key, bytes_of(exe), "comment", algorithm), keys);
        EXPECT_TRUE(check_file_signature(folder.write("whole.exe", exe), by_algorithm));
    }
    auto changed = exe;
    changed[5] ^= 1;
    const auto refused = check_file_signature(folder.write("changed.exe", changed), *trusted);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), kSignatureMismatch);
    const auto missing = check_file_signature(folder / "missing.exe", *trusted);
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().starts_with((folder / "missing.exe").string() + ": ")) << missing.error();
}

// A legacy check holds the file's bytes: one byte past its limit is refused and nothing more is kept,
// whether the bytes come in one piece or several.
TEST_F(SignedRelease, ALegacyCheckRefusesAFileLongerThanItsLimit) {
    const auto bytes = bytes_of(exe);
    const minisign::PublicKey keys[] = {key.public_key()};
    const auto legacy =
        *find_trusted_signature(signing::sign(key, bytes, "comment", minisign::Algorithm::Legacy), keys);
    const std::span<const std::uint8_t> all(bytes);
    for (const std::size_t piece : {all.size(), std::size_t{4096}}) {
        for (const auto& [limit, holds] : {std::pair{all.size(), true}, std::pair{all.size() - 1, false}}) {
            minisign::FileCheck check(legacy.signature, legacy.key, limit);
            for (std::size_t at = 0; at < all.size(); at += piece)
                check.update(all.subspan(at, std::min(piece, all.size() - at)));
            EXPECT_EQ(check.holds(), holds) << "piece " << piece << ", limit " << limit;
        }
    }
}

// Lines may end in CR LF (a signature pasted on Windows), the last line end is optional.
TEST_F(SignedRelease, SignatureLineEndsDoNotMatter) {
    const auto good = signing::sign(key, bytes_of(exe), comment());
    auto crlf = joined(lines_of(good));
    for (std::size_t at = crlf.find('\n'); at != std::string::npos; at = crlf.find('\n', at + 2))
        crlf.insert(at, "\r");
    for (const auto& signature : {crlf, good.substr(0, good.size() - 1)}) {
        auto saved = download(release(signature), {key.public_key()});
        ASSERT_TRUE(saved) << saved.error();
    }
}

// A build without keys cannot check a signature: a minisign signature by any key, or none, leaves
// the decision to the digest, which it requires.
TEST_F(SignedRelease, ABuildWithoutKeysRequiresTheDigest) {
    for (const auto& signature : {std::string(), signing::sign(new_key(), bytes_of(exe), "anything")}) {
        auto saved = download(release(signature), {});
        ASSERT_TRUE(saved) << saved.error();
        EXPECT_EQ(folder.read("Vortelin-Launcher-1.5.0.exe"), exe);
    }
    fs::remove(folder / "Vortelin-Launcher-1.5.0.exe");
    auto wrong_digest = release("");
    wrong_digest.sha256 = digest_of("something else");
    auto refused = download(wrong_digest, {});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "the download failed the integrity check");
    auto no_digest = release("");
    no_digest.sha256.clear();
    refused = download(no_digest, {});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), kNoDigest);
    EXPECT_TRUE(folder_is_empty());
}

// The build lets only well-formed keys through, so every configured key is trusted, none dropped.
TEST(BuildSettings, EveryConfiguredReleaseKeyIsTrusted) {
    EXPECT_EQ(built_in_release_keys().size(), split_white_space(built_in_release_keys_text()).size());
    const auto key = new_key().public_key();
    const auto line = minisign::public_key_line(key);
    EXPECT_EQ(parse_release_keys(" " + line + "\n" + line + " "), (ReleaseKeys{key, key}));
}

TEST(ReleaseCheck, CarriesTheSignatureText) {
    LoopbackServer server;
    server.serve_text("/launcher.json", R"({"version":"1.5.0","signature":"untrusted comment: a\nb\n"})");
    server.start();
    const auto release = check_launcher_release(server.base_url());
    ASSERT_TRUE(release);
    EXPECT_EQ(release->signature, "untrusted comment: a\nb\n");
}

// --- interop with Debian's minisign ---

bool has_minisign() {
#ifdef _WIN32
    return false;
#else
    return std::system("minisign -v >/dev/null 2>&1") == 0;
#endif
}

int run(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str());
}

// What a command prints on its standard output.
std::string output_of([[maybe_unused]] const std::string& command) {
    std::string output;
#ifndef _WIN32
    if (auto* pipe = popen((command + " 2>/dev/null").c_str(), "r")) {
        char buffer[4096];
        for (std::size_t count; (count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            output.append(buffer, count);
        pclose(pipe);
    }
#endif
    return output;
}

std::string quoted(const fs::path& path) {
    return "'" + path.string() + "'";
}

class MinisignInterop : public SignedRelease {
  protected:
    void SetUp() override {
        if (!has_minisign()) GTEST_SKIP() << "minisign is not installed (apt-get install minisign)";
        SignedRelease::SetUp();
        file = keys.write("Vortelin-Launcher-1.5.0.exe", exe);
    }
    TempFolder keys;
    fs::path file;
};

// A release signed by minisign with the community's comment is taken; with minisign's own comment
// (timestamp and file name only) it is refused before its download.
TEST_F(MinisignInterop, MinisignSignaturesVerifyInTheLauncher) {
    ASSERT_EQ(run("minisign -G -W -p " + quoted(keys / "m.pub") + " -s " + quoted(keys / "m.key")), 0);
    const auto public_key = minisign::parse_public_key(keys.read("m.pub"));
    ASSERT_TRUE(public_key) << public_key.error();
    struct Case {
        std::string label;
        std::string flags;
        std::string failure;
    };
    for (const auto& [label, flags, failure] :
         {Case{"prehashed (minisign's default)", " -t '" + comment() + "'", ""},
          Case{"legacy", " -l -t '" + comment() + "'", ""},
          Case{"minisign's own comment", "",
               "the download's signature does not name its version and size"}}) {
        SCOPED_TRACE(label);
        ASSERT_EQ(run("minisign -S" + flags + " -s " + quoted(keys / "m.key") + " -m " + quoted(file) +
                      " -x " + quoted(keys / "m.minisig")),
                  0);
        const auto requests_before = server.requests().size();
        auto saved = download(release(keys.read("m.minisig")), {*public_key});
        if (!failure.empty()) {
            ASSERT_FALSE(saved);
            EXPECT_EQ(saved.error(), failure);
            EXPECT_EQ(server.requests().size(), requests_before);
            continue;
        }
        ASSERT_TRUE(saved) << saved.error();
        EXPECT_EQ(folder.read("Vortelin-Launcher-1.5.0.exe"), exe);
    }
    // vortelin-sign reads minisign's keys without a password, and minisign checks what it signs.
    const auto secret = signing::parse_secret_key(keys.read("m.key"));
    ASSERT_TRUE(secret) << secret.error();
    EXPECT_EQ(secret->public_key(), *public_key);
    keys.write("v.minisig", signing::sign(*secret, bytes_of(exe), "signed by vortelin-sign"));
    EXPECT_EQ(run("minisign -V -p " + quoted(keys / "m.pub") + " -m " + quoted(file) + " -x " +
                  quoted(keys / "v.minisig")),
              0);
}

// minisign's comment ends at its first CR; whatever follows it on the line is neither signed nor
// shown, by minisign or the launcher.
TEST_F(MinisignInterop, ATrustedCommentEndsAtItsFirstCarriageReturn) {
    ASSERT_EQ(run("minisign -G -W -p " + quoted(keys / "m.pub") + " -s " + quoted(keys / "m.key")), 0);
    const auto public_key = minisign::parse_public_key(keys.read("m.pub"));
    ASSERT_TRUE(public_key) << public_key.error();
    ASSERT_EQ(run("minisign -S -s " + quoted(keys / "m.key") + " -m " + quoted(file) + " -x " +
                  quoted(keys / "m.minisig") + " -t '" + comment() + "'"),
              0);
    auto lines = lines_of(keys.read("m.minisig"));
    ASSERT_EQ(lines.size(), 4u);
    for (const std::string after : {"\r\r\r", "\r and more"}) {
        SCOPED_TRACE(::testing::PrintToString(after));
        const auto edited = joined({lines[0], lines[1], lines[2] + after, lines[3]});
        keys.write("edited.minisig", edited);
        EXPECT_EQ(run("minisign -V -q -p " + quoted(keys / "m.pub") + " -m " + quoted(file) + " -x " +
                      quoted(keys / "edited.minisig")),
                  0);
        const auto parsed = minisign::parse_signature(edited);
        ASSERT_TRUE(parsed) << parsed.error();
        EXPECT_EQ(parsed->trusted_comment, comment());
        auto saved = download(release(edited), {*public_key});
        ASSERT_TRUE(saved) << saved.error();
    }
}

// A release signed by vortelin-sign verifies with minisign, which shows the comment the launcher
// reads: version, file name and size.
TEST_F(MinisignInterop, VortelinSignaturesVerifyWithMinisign) {
    keys.write("v.pub", signing::public_key_file(key.public_key()));
    const auto signature = signing::sign_release(key, file, "1.5.0", 1767225600);
    ASSERT_TRUE(signature) << signature.error();
    keys.write("v.minisig", *signature);
    const auto verify = "minisign -V -p " + quoted(keys / "v.pub") + " -m " + quoted(file) + " -x " +
                        quoted(keys / "v.minisig");
    EXPECT_EQ(run(verify), 0);
    EXPECT_NE(output_of(verify).find("Trusted comment: version:1.5.0 file:Vortelin-Launcher-1.5.0.exe size:" +
                                     std::to_string(exe.size()) + " timestamp:1767225600\n"),
              std::string::npos)
        << output_of(verify);
    EXPECT_TRUE(download(release(*signature), {key.public_key()}));
    // minisign's own check of what refuses a download here.
    EXPECT_EQ(run("minisign -V -H -p " + quoted(keys / "v.pub") + " -m " + quoted(file) + " -x " +
                  quoted(keys / "v.minisig")),
              0);
    keys.write("Vortelin-Launcher-1.5.0.exe", exe + "!");
    EXPECT_NE(run(verify), 0);
    // A key made by vortelin-sign signs with minisign too.
    keys.write("v.key", signing::secret_key_file(key));
    keys.write("other.bin", "other");
    EXPECT_EQ(run("minisign -S -s " + quoted(keys / "v.key") + " -m " + quoted(keys / "other.bin")), 0);
    EXPECT_EQ(run("minisign -V -p " + quoted(keys / "v.pub") + " -m " + quoted(keys / "other.bin")), 0);
}

}  // namespace
}  // namespace vortelin
