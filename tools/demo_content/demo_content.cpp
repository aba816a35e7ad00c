#include "demo_content.hpp"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "net/download.hpp"
#include "signing.hpp"
#include "support/files.hpp"
#include "support/json_text.hpp"
#include "targets_list.hpp"
#include "update/release_comment.hpp"
#include "zip_writer.hpp"

extern const unsigned char vortelin_demo_release_key[];
extern const std::size_t vortelin_demo_release_key_size;

namespace vortelin::demo {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

struct DemoMod {
    std::string_view id;
    std::string_view name;
    std::string_view summary;
    std::string_view version;
    std::vector<std::string> game_versions;
    std::vector<std::string> roles;
    std::vector<ZipEntry> entries;
};

struct DemoPlugin {
    std::string file;
    std::vector<std::string> versions;
};

constexpr std::string_view kLauncherVersion = "1.5.0";
constexpr std::int64_t kDemoSigningTime = 1767225600;  // 2026-01-01
// The demo's signed list of targets: fixed, so the bytes are the same every run, and far enough
// ahead that a demo made today still installs for years.
constexpr std::uint64_t kDemoTargetsVersion = 1;
constexpr std::int64_t kDemoTargetsExpiry = 2082758400;  // 2036-01-01
constexpr std::string_view kGamePackageVersion = "2021.3.5";
constexpr std::string_view kGameFolderVersion = "2021.4.12";

// Starts like a Windows program so it looks the part in a file manager; it is only text.
std::string program_bytes(std::string_view description) {
    return std::string("MZ\x90\x00\x03\x00\x00\x00", 8) + "This program cannot be run in DOS mode.\r\n" +
           std::string(description) + "\n";
}

// The game's data file with the version text where the launcher looks for it (first 64 KiB),
// followed by a NUL so the version run ends there.
std::string game_data_bytes(std::string_view version) {
    std::string bytes(32, '\0');
    bytes += "globalgamemanagers (demo stand-in)";
    bytes.append(30, '\0');
    bytes += version;
    bytes.append(1, '\0');
    bytes.resize(2048, '\0');
    return bytes;
}

// Data that does not compress, the same every run: it gives packages a real weight in miniature,
// enough to watch their download.
std::string noise_bytes(std::size_t size, std::uint32_t seed) {
    std::string bytes(size, '\0');
    std::uint32_t state = seed;
    for (auto& byte : bytes) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = static_cast<char>(state & 0xFF);
    }
    return bytes;
}

// Stands for the game's textures and sounds (4 MiB).
std::string asset_bytes() {
    return noise_bytes(4 * 1024 * 1024, 2463534242u);
}

std::string config_text(std::string_view mod, std::string_view greeting) {
    return "## Settings file of the demo mod " + std::string(mod) +
           "\n\n[General]\n\nGreeting = " + std::string(greeting) + "\n";
}

std::vector<DemoMod> demo_mods() {
    return {
        {kOpenModId,
         "Region Tools",
         "Shows the ping of every region in the lobby list.",
         "1.2.0",
         {"2021.4.12", "2021.4.14"},
         {"everyone"},
         {{"BepInEx/plugins/RegionTools.dll", program_bytes("Vortelin demo plugin: Region Tools 1.2.0")},
          {"BepInEx/plugins/RegionTools/", ""},
          {"BepInEx/plugins/RegionTools/regions.txt", "Vortelin 2021.4.12\nVortelin 2021.4.14\n"},
          {"BepInEx/config/demo.regiontools.cfg", config_text("Region Tools", "Hello from Region Tools")}}},
        {kMemberModId,
         "Classic Lobby",
         "The lobby as it was in spring 2021. Needs game 2021.3.5.",
         "0.9.0",
         {"2021.3.5"},
         {"Member"},
         {{"BepInEx/plugins/ClassicLobby.dll", program_bytes("Vortelin demo plugin: Classic Lobby 0.9.0")},
          {"BepInEx/config/demo.classiclobby.cfg", config_text("Classic Lobby", "Welcome back")}}},
        {kModeratorModId,
         "Staff Tools",
         "Moderation commands for community staff.",
         "2.1.0",
         {"2021.4.12", "2021.4.14"},
         {"Moderator"},
         {{"BepInEx/plugins/StaffTools.dll", program_bytes("Vortelin demo plugin: Staff Tools 2.1.0")},
          {"BepInEx/config/demo.stafftools.cfg", config_text("Staff Tools", "Keep it friendly")}}},
    };
}

// Region Tools as it was at 1.1.0: what the demo game has installed. 1.2.0 no longer has the
// legacy DLL, so its update takes that file away.
std::vector<ZipEntry> installed_open_mod_files() {
    return {
        {"BepInEx/plugins/RegionTools.dll", program_bytes("Vortelin demo plugin: Region Tools 1.1.0")},
        {"BepInEx/plugins/RegionToolsLegacy.dll",
         program_bytes("Vortelin demo plugin: Region Tools 1.1.0 legacy")},
        {"BepInEx/plugins/RegionTools/regions.txt", "Vortelin 2021.4.12\n"},
        {"BepInEx/config/demo.regiontools.cfg", config_text("Region Tools", "Hello from Region Tools 1.1")}};
}

std::vector<DemoPlugin> demo_plugins() {
    return {{"VortelinRegions.dll", {"2021.3.5", "2021.4.12", "2021.4.14"}},
            {"VortelinNetFix.dll", {"2021.4.12", "2021.4.14"}}};
}

json demo_users() {
    const auto user = [](std::string_view id, std::string_view name, std::vector<std::string> roles) {
        return json{{"id", id}, {"name", name}, {"roles", std::move(roles)}};
    };
    return {{"users",
             json::array({user(kNewcomerId, "demo.newcomer", {}), user(kMemberId, "demo.member", {"Member"}),
                          user(kModeratorId, "demo.moderator", {"Member", "Moderator"})})}};
}

std::string digest(std::string_view bytes) {
    return sha256_hex({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

std::string text_of(const Bytes& bytes) {
    return {bytes.begin(), bytes.end()};
}

// Writes one file, creating its folders; failures name the file.
class Writer {
  public:
    explicit Writer(fs::path root) : root_(std::move(root)) {}

    Outcome<void> put(std::string_view relative, std::string_view bytes) const {
        const auto path = root_ / path_from_utf8(relative);
        if (auto made = create_folders(path.parent_path()); !made) {
            return Failure(utf8_from_path(path.parent_path()) + ": " + made.error());
        }
        if (auto written = write_file(path, bytes); !written) {
            return Failure(utf8_from_path(path) + ": " + written.error());
        }
        return {};
    }

    Outcome<void> put_json(std::string_view relative, const json& value) const {
        return put(relative, to_pretty_json(value) + "\n");
    }

  private:
    fs::path root_;
};

Outcome<json> write_mods(const Writer& files) {
    json mods = json::array();
    for (const auto& mod : demo_mods()) {
        auto package = make_zip(mod.entries);
        if (!package) return Failure(std::string(mod.id) + ": " + package.error());
        const auto file = "mods/" + std::string(mod.id) + "-" + std::string(mod.version) + ".zip";
        if (auto written = files.put(file, text_of(*package)); !written) return Failure(written.error());
        mods.push_back({{"id", mod.id},
                        {"name", mod.name},
                        {"summary", mod.summary},
                        {"version", mod.version},
                        {"file", file},
                        {"sha256", sha256_hex(*package)},
                        {"gameVersions", mod.game_versions},
                        {"roles", mod.roles}});
    }
    return mods;
}

// Tonight's set: Region Tools and Staff Tools at their current versions, with the region. A member
// sees it and is told Staff Tools is not for their roles; a moderator can match it.
json demo_sets() {
    json mods = json::array();
    for (const auto& mod : demo_mods()) {
        if (mod.id == kOpenModId || mod.id == kModeratorModId)
            mods.push_back({{"id", mod.id}, {"version", mod.version}});
    }
    return json::array({{{"name", kDemoSetName},
                         {"note", "The lobby opens at 20:00 UTC: match the host before you join."},
                         {"gameVersion", kGameFolderVersion},
                         {"region", true},
                         {"mods", std::move(mods)},
                         {"roles", {"Member"}}}});
}

Outcome<json> write_game_package(const Writer& files) {
    const std::vector<ZipEntry> entries{
        {"Among Us.exe", program_bytes("Among Us " + std::string(kGamePackageVersion) + " (demo stand-in)")},
        {"Among Us_Data/", ""},
        {"Among Us_Data/globalgamemanagers", game_data_bytes(kGamePackageVersion)},
        {"Among Us_Data/resources.assets", asset_bytes()},
        {"BepInEx/", ""},
    };
    auto package = make_zip(entries);
    if (!package) return Failure("game package: " + package.error());
    const auto file = "games/among-us-" + std::string(kGamePackageVersion) + ".zip";
    if (auto written = files.put(file, text_of(*package)); !written) return Failure(written.error());
    return json::array(
        {{{"version", kGamePackageVersion}, {"file", file}, {"sha256", sha256_hex(*package)}}});
}

Outcome<json> write_plugins(const Writer& files) {
    json plugins = json::array();
    for (const auto& plugin : demo_plugins()) {
        const auto bytes = program_bytes("Vortelin demo BepInEx plugin: " + plugin.file);
        if (auto written = files.put(plugin.file, bytes); !written) return Failure(written.error());
        plugins.push_back({{"file", plugin.file}, {"versions", plugin.versions}, {"sha256", digest(bytes)}});
    }
    return json{{"plugins", std::move(plugins)}};
}

// Signed with the demo key, as the community signs its releases; Ed25519 signatures are
// deterministic, and the trusted comment has a fixed time, so the bytes are the same every run.
Outcome<json> write_launcher(const Writer& files) {
    const auto name = "Vortelin-Launcher-" + std::string(kLauncherVersion) + ".exe";
    const auto file = "launcher/" + name;
    // 2 MiB, as a small program weighs: over a slow connection its download shows its progress.
    const auto bytes = program_bytes("Vortelin Launcher " + std::string(kLauncherVersion) + " (demo build)") +
                       noise_bytes(2 * 1024 * 1024, 88172645u);
    if (auto written = files.put(file, bytes); !written) return Failure(written.error());
    const auto key = demo_release_key();
    if (!key) return Failure("the demo release key: " + key.error());
    // Named as what it is, as every release is signed: launchers that trust the key take these
    // bytes as this version and this file only.
    const auto comment =
        release_comment({std::string(kLauncherVersion), name, bytes.size()}, kDemoSigningTime);
    const auto signature =
        signing::sign(*key, {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, comment);
    return json{
        {"version", kLauncherVersion}, {"file", file}, {"sha256", digest(bytes)}, {"signature", signature}};
}

// Among Us 2021.4.12 with the mod loader's folder: the region install then fills BepInEx/plugins
// and config.
Outcome<void> write_game(const fs::path& game) {
    const Writer writer(game);
    auto written = writer.put("Among Us.exe", program_bytes("Among Us (demo stand-in, not the game)"));
    if (written) {
        written = writer.put("Among Us_Data/globalgamemanagers", game_data_bytes(kGameFolderVersion));
    }
    if (!written) return written;
    const auto loader = game / "BepInEx";
    if (auto made = create_folders(loader); !made) {
        return Failure(utf8_from_path(loader) + ": " + made.error());
    }
    return {};
}

// The demo game, with the older Region Tools installed as the launcher would have done it: its
// files, the installed record, and the version the launcher remembers.
Outcome<void> write_game_folder(const fs::path& game) {
    if (auto written = write_game(game); !written) return written;
    const Writer writer(game);
    json names = json::array();
    for (const auto& file : installed_open_mod_files()) {
        if (auto written = writer.put(file.name, file.content); !written) return written;
        names.push_back(file.name);
    }
    if (auto written = writer.put_json("BepInEx/vortelin-installed.json", {{kOpenModId, names}}); !written) {
        return written;
    }
    return writer.put_json("BepInEx/vortelin-versions.json", {{kOpenModId, kInstalledOpenModVersion}});
}

// A home folder whose Steam (as Linux installs it) has the game in its own library.
Outcome<void> write_steam_home(const fs::path& home) {
    const auto steam = home / ".local" / "share" / "Steam" / "steamapps";
    const Writer writer(steam);
    const auto manifest =
        "\"AppState\"\n{\n\t\"appid\"\t\t\"945360\"\n\t\"name\"\t\t\"Among Us\"\n"
        "\t\"installdir\"\t\t\"Among Us\"\n}\n";
    if (auto written = writer.put("appmanifest_945360.acf", manifest); !written) return written;
    return write_game(steam / "common" / "Among Us");
}

}  // namespace

Outcome<signing::SecretKey> demo_release_key() {
    return signing::parse_secret_key(std::string_view(
        reinterpret_cast<const char*>(vortelin_demo_release_key), vortelin_demo_release_key_size));
}

std::string demo_release_public_key() {
    const auto key = demo_release_key();
    return key ? minisign::public_key_line(key->public_key()) : std::string();
}

Outcome<void> make_demo_content(const fs::path& output) {
    const auto content = output / "content";
    const Writer top(content);
    const Writer files(content / "files");

    auto mods = write_mods(files);
    if (!mods) return Failure(mods.error());
    auto games = write_game_package(files);
    if (!games) return Failure(games.error());
    auto manifest = write_plugins(files);
    if (!manifest) return Failure(manifest.error());
    auto launcher = write_launcher(files);
    if (!launcher) return Failure(launcher.error());

    for (const auto& [name, value] :
         {std::pair{"catalog.json", json{{"mods", *mods}, {"games", *games}, {"sets", demo_sets()}}},
          std::pair{"users.json", demo_users()}, std::pair{"manifest.json", *manifest},
          std::pair{"launcher.json", *launcher}}) {
        if (auto written = top.put_json(name, value); !written) return written;
    }
    // Signed as the community signs its own: everything the catalog and manifest publish.
    const auto key = demo_release_key();
    if (!key) return Failure("the demo release key: " + key.error());
    auto targets = signing::published_targets(content);
    if (!targets) return Failure(targets.error());
    if (auto written = signing::write_signed_targets(*key, content, *targets, kDemoTargetsVersion,
                                                     kDemoTargetsExpiry, kDemoSigningTime);
        !written)
        return written;
    if (auto written = write_game_folder(output / "game"); !written) return written;
    return write_steam_home(output / "home");
}

}  // namespace vortelin::demo
