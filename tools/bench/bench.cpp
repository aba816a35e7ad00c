// Prints how long the launcher's hot spots take on this machine: the frame update (both tabs, with
// long mod lists and big installed records), the banner decode, the look for a running game, the
// version scan and the digest.
// Figures, not pass/fail: run it after a change and compare.
//
//   vortelin-bench                                  the hot spots
//   vortelin-bench install URL SHA256 FOLDER        one real package install, stage by stage
//   vortelin-bench signature [MB]                   a signed launcher's check against its SHA-256,
//                                                   and the whole update with and without it
//   vortelin-bench check-setup FOLDER MB            an installed mod of MB megabytes with its digests
//   vortelin-bench check FOLDER                     "Check files" on it (tools/bench/check_files.sh
//                                                   compares it with sha256sum)
//   vortelin-bench mods-frame MODS PATHS FRAMES     FRAMES Mods-tab frames, for a profiler:
//       valgrind --tool=callgrind --collect-atstart=no --toggle-collect='*measured_mods_frames*' \
//                vortelin-bench mods-frame 200 2400 100
//     then the instructions divided by FRAMES are one frame's cost.
#include <httplib.h>
#include <imgui.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <random>
#include <thread>

#include "assets/hero_image.hpp"
#include "check_command.hpp"
#include "game/game_folder.hpp"
#include "game/running_game.hpp"
#include "install_command.hpp"
#include "mods/installed_record.hpp"
#include "net/download.hpp"
#include "report_command.hpp"
#include "set_command.hpp"
#include "signing.hpp"
#include "support/files.hpp"
#include "ui/fonts.hpp"
#include "ui/frame.hpp"
#include "update/release.hpp"
#include "update/release_signature.hpp"

namespace {

using namespace vortelin;
using Clock = std::chrono::steady_clock;

// Runs body repeatedly for about half a second and returns the mean time per run in microseconds.
double microseconds_per_run(const std::function<void()>& body) {
    body();  // warm up
    int runs = 0;
    const auto start = Clock::now();
    while (Clock::now() - start < std::chrono::milliseconds(500)) {
        body();
        ++runs;
    }
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / runs;
}

Services quiet_services(const std::filesystem::path& config) {
    Services services;
    services.jobs.check_release = [] { return std::optional<LauncherRelease>(); };
    services.config_folder = config;
    services.game_server_address = "127.0.0.1";
    return services;
}

// A game folder whose record lists every one of mod_count mods with paths spread over them, and
// the catalog of those mods.
std::vector<CatalogMod> make_installed_game(const std::filesystem::path& game, int mod_count, int paths) {
    nlohmann::json record = nlohmann::json::object();
    std::vector<CatalogMod> mods;
    for (int i = 0; i < mod_count; ++i) {
        const auto id = "mod-" + std::to_string(i);
        const int files = paths / mod_count + (i < paths % mod_count ? 1 : 0);
        record[id] = nlohmann::json::array();
        for (int f = 0; f < files; ++f)
            record[id].push_back("BepInEx/plugins/" + id + "/file" + std::to_string(f) + ".dll");
        mods.push_back({id,
                        "Mod " + std::to_string(i),
                        "A mod that does something useful for the lobby.",
                        "1.0.0",
                        "",
                        "",
                        {"2021.4.12", "2021.4.14"}});
    }
    std::filesystem::create_directories(game / "BepInEx");
    (void)write_installed_record(game, record);
    return mods;
}

// An ImGui context with the launcher's fonts and a LauncherApp on the Mods tab of such a folder.
class ModsFrame {
  public:
    ModsFrame(const std::filesystem::path& root, int mod_count, int paths)
        : app_(quiet_services(root / "config")) {
        const auto game = root / ("game-" + std::to_string(mod_count) + "-" + std::to_string(paths));
        app_.account().set_catalog_mods_for_test(make_installed_game(game, mod_count, paths));
        app_.folder().type_text(game.string());
        app_.folder().set_version_for_test(GameVersion::V2021_4_12);
        app_.folder().set_check_for_test(GameCheck::ReadyToInstall);
        app_.show_tab_for_test(Tab::Mods);
        context_ = ImGui::CreateContext();
        auto& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = {760, 520};
        io.DeltaTime = 1.0f / 60.0f;
        ui::load_fonts();
        unsigned char* pixels = nullptr;
        int width = 0, height = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
        environment_.make_texture = [](const RgbaImage& image) {
            return TextureHandle{1, image.width, image.height};
        };
    }
    ~ModsFrame() { ImGui::DestroyContext(context_); }
    ModsFrame(const ModsFrame&) = delete;
    ModsFrame& operator=(const ModsFrame&) = delete;

    void operator()() {
        environment_.now += 1.0 / 60.0;
        ImGui::NewFrame();
        update_frame(app_, environment_);
        ImGui::Render();
    }
    LauncherApp& app() { return app_; }

  private:
    LauncherApp app_;
    ImGuiContext* context_ = nullptr;
    FrameEnvironment environment_;
};

[[gnu::noinline]] void measured_mods_frames(ModsFrame& frame, int count) {
    for (int i = 0; i < count; ++i) frame();
}

int mods_frame_command(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: vortelin-bench mods-frame MODS PATHS FRAMES\n");
        return 2;
    }
    const auto root = std::filesystem::temp_directory_path() / "vortelin-bench-frame";
    std::filesystem::remove_all(root);
    {
        ModsFrame frame(root, std::stoi(argv[2]), std::stoi(argv[3]));
        for (int i = 0; i < 5; ++i) frame();  // fonts, banner, first layout
        measured_mods_frames(frame, std::stoi(argv[4]));
    }
    std::filesystem::remove_all(root);
    return 0;
}

// The fastest of several runs in microseconds: on a machine shared with other work the fastest run is
// the one the others disturbed least, so ratios between rows stay meaningful.
double best_microseconds(const std::function<void()>& body, int runs = 15) {
    body();  // warm up: file in the page cache, memory touched
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        body();
        best = std::min(best, std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    return best;
}

// A launcher of the given size on disk, signed as a release is: its check as the launcher does it
// after the download (the file read once: BLAKE2b-512, then the two Ed25519 checks), beside the
// SHA-256 of the same file read the same way, and the same work on bytes already in memory.
int signature_command(int argc, char** argv) {
    const auto megabytes = argc > 2 ? std::stoi(argv[2]) : 12;
    const auto root = std::filesystem::temp_directory_path() / "vortelin-bench-signature";
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
    Bytes exe(static_cast<std::size_t>(megabytes) * 1000 * 1000);
    std::mt19937 random(2);
    for (auto& byte : exe) byte = static_cast<std::uint8_t>(random());
    const auto file = root / "Vortelin-Launcher.exe";
    if (!write_file(file, exe)) return 1;
    auto key = signing::generate_key();
    if (!key) return 1;
    const ReleaseKeys keys{key->public_key()};

    // Read as the signature check reads it: 1 MiB at a time.
    const auto file_sha256 = [&] {
        Sha256 digest;
        std::FILE* in = std::fopen(file.string().c_str(), "rb");
        if (!in) return std::string();
        std::vector<std::uint8_t> buffer(1024 * 1024);
        for (std::size_t count; (count = std::fread(buffer.data(), 1, buffer.size(), in)) > 0;)
            digest.update({buffer.data(), count});
        std::fclose(in);
        return digest.hex();
    };
    struct Row {
        const char* label;
        double us;
    };
    std::vector<Row> rows;
    rows.push_back({"SHA-256 of the file", best_microseconds([&] { (void)file_sha256(); })});
    for (const auto algorithm : {minisign::Algorithm::Prehashed, minisign::Algorithm::Legacy}) {
        const auto signature = signing::sign(*key, exe, "bench", algorithm);
        const auto trusted = find_trusted_signature(signature, keys);
        if (!trusted || !check_file_signature(file, *trusted)) {
            std::fprintf(stderr, "the signature does not verify\n");
            return 1;
        }
        rows.push_back({algorithm == minisign::Algorithm::Prehashed ? "signature check, prehashed (ED), file"
                                                                    : "signature check, legacy (Ed), file",
                        best_microseconds([&] { (void)check_file_signature(file, *trusted); })});
    }
    const double memory_sha = best_microseconds([&] { (void)sha256_hex(exe); });
    const auto prehashed = *find_trusted_signature(signing::sign(*key, exe, "bench"), keys);
    const double memory_check = best_microseconds([&] {
        minisign::FileCheck check(prehashed.signature, prehashed.key);
        check.update(exe);
        (void)check.holds();
    });
    const double memory_blake = best_microseconds([&] {
        minisign::Blake2b512 hash;
        hash.update(exe);
        (void)hash.finish();
    });
    // What is left once the hash is taken while the bytes stream in: the two Ed25519 checks.
    minisign::Blake2b512 hash;
    hash.update(exe);
    const auto digest = hash.finish();
    const auto global = minisign::global_message(prehashed.signature);
    const double after_stream = best_microseconds([&] {
        (void)minisign::ed25519_verify(prehashed.key.key, digest, prehashed.signature.signature);
        (void)minisign::ed25519_verify(prehashed.key.key,
                                       {reinterpret_cast<const std::uint8_t*>(global.data()), global.size()},
                                       prehashed.signature.global_signature);
    });

    // The whole update as the launcher runs it, from a loopback server: the digest alone (a build
    // without keys) against the digest and the signature hashed while the bytes arrive.
    httplib::Server server;
    const std::string body(exe.begin(), exe.end());
    server.Get("/Vortelin-Launcher.exe", [&](const httplib::Request&, httplib::Response& answer) {
        answer.set_content(body, "application/octet-stream");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    // Bound and listening already: requests wait in the queue until the thread accepts them.
    std::thread serving([&] { server.listen_after_bind(); });
    const auto base_url = "http://127.0.0.1:" + std::to_string(port);
    const auto saved = root / "saved";
    std::filesystem::create_directories(saved);
    const LauncherRelease release{
        "1.5.0", "Vortelin-Launcher.exe", sha256_hex(exe),
        signing::sign(*key, exe, release_comment({"1.5.0", "Vortelin-Launcher.exe", exe.size()}, 0))};
    bool downloads_saved = true;
    const auto download_ms = [&](const ReleaseKeys& trusted) {
        return best_microseconds(
                   [&] {
                       JobControl control;
                       downloads_saved =
                           download_launcher_release(base_url, release, saved, control, trusted) &&
                           downloads_saved;
                   },
                   7) /
               1000.0;
    };
    const double unsigned_download = download_ms({});
    const double signed_download = download_ms(keys);
    server.stop();
    serving.join();
    if (!downloads_saved) {
        std::fprintf(stderr, "a download was not saved\n");
        return 1;
    }

    std::printf("%d MB launcher (%zu bytes), fastest of 15 runs\n", megabytes, exe.size());
    for (const auto& row : rows)
        std::printf("  %-46s %8.2f ms  %.2fx SHA-256\n", row.label, row.us / 1000.0, row.us / rows[0].us);
    std::printf("  %-46s %8.2f ms\n", "SHA-256, bytes in memory", memory_sha / 1000.0);
    std::printf("  %-46s %8.2f ms  %.2fx SHA-256\n", "BLAKE2b-512, bytes in memory", memory_blake / 1000.0,
                memory_blake / memory_sha);
    std::printf("  %-46s %8.2f ms  %.2fx SHA-256\n", "signature check, prehashed, bytes in memory",
                memory_check / 1000.0, memory_check / memory_sha);
    std::printf("  %-46s %8.3f ms\n", "the two Ed25519 checks alone (hash streamed)", after_stream / 1000.0);
    std::printf("whole update from a loopback server, fastest of 7 runs\n");
    std::printf("  %-46s %8.2f ms\n", "SHA-256 only (a build without keys)", unsigned_download);
    std::printf("  %-46s %8.2f ms  %.2fx\n", "SHA-256 and the signature, hashed as it arrives",
                signed_download, signed_download / unsigned_download);
    std::filesystem::remove_all(root);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string_view(argv[1]) == "signature") return signature_command(argc, argv);
    if (argc > 1 && std::string_view(argv[1]) == "install")
        return vortelin::bench::install_command(argc, argv);
    if (argc > 1 && std::string_view(argv[1]) == "mods-frame") return mods_frame_command(argc, argv);
    if (argc > 1 && std::string_view(argv[1]) == "check-setup")
        return vortelin::bench::check_setup_command(argc, argv);
    if (argc > 1 && std::string_view(argv[1]) == "check") return vortelin::bench::check_command(argc, argv);
    if (argc > 1 && std::string_view(argv[1]) == "report") return vortelin::bench::report_command(argc, argv);
    if (argc > 1 && std::string_view(argv[1]) == "set-job")
        return vortelin::bench::set_job_command(argc, argv);
    const auto root = std::filesystem::temp_directory_path() / "vortelin-bench";
    std::filesystem::remove_all(root);

    struct FrameCase {
        int mods;
        int paths;
    };
    for (const auto [mod_count, paths] : {FrameCase{60, 2400}, FrameCase{200, 2400}, FrameCase{200, 50000}}) {
        ModsFrame frame(root, mod_count, paths);
        if (mod_count == 60) {
            frame.app().show_tab_for_test(Tab::Region);
            std::printf("frame update, Region tab:                      %9.1f us\n",
                        microseconds_per_run([&] { frame(); }));
            frame.app().show_tab_for_test(Tab::Mods);
        }
        std::printf("frame update, Mods tab, %3d mods/%5d paths: %9.1f us\n", mod_count, paths,
                    microseconds_per_run([&] { frame(); }));
    }
    const auto record_folder = root / "game-200-50000";
    std::printf("installed record read (50000 paths):          %9.1f us\n",
                microseconds_per_run([&] { (void)installed_mod_ids(record_folder); }));

    std::printf("banner PNG decode (%zu bytes):            %8.1f ms\n", hero_png().size(),
                microseconds_per_run([] { (void)decode_png(hero_png()); }) / 1000.0);

    // What the window's look for a running game costs, on its worker, every two seconds; the same
    // query runs on the UI thread when a button would change a game folder.
    std::printf("running Among Us, process list query:      %8.1f us\n",
                microseconds_per_run([] { (void)running_game_folders(running_game_programs()); }));

    Bytes version_file(64 * 1024, '2');  // worst case: "2" everywhere, no candidate until the end
    std::printf("version scan, 64 KiB without a version:   %8.1f us\n",
                microseconds_per_run([&] { (void)detect_game_version(version_file); }));

    Bytes package(64 * 1024 * 1024);
    std::mt19937 random(1);
    for (auto& byte : package) byte = static_cast<std::uint8_t>(random());
    const double sha_us = microseconds_per_run([&] { (void)sha256_hex(package); });
    std::printf("SHA-256 of 64 MiB:                         %7.1f ms (%.0f MB/s)\n", sha_us / 1000.0,
                64.0 * 1.048576 / (sha_us / 1e6));

    std::filesystem::remove_all(root);
    return 0;
}
