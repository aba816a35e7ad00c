// Prints how long the launcher's hot spots take on this machine: the frame update (both tabs, with
// a long mod list and its installed record read every frame), the banner decode, the version scan
// and the digest. Figures, not pass/fail: run it after a change and compare.
//
//   vortelin-bench                            the hot spots
//   vortelin-bench install URL SHA256 FOLDER  one real package install, stage by stage
#include <imgui.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>

#include "ui/frame.hpp"
#include "assets/hero_image.hpp"
#include "game/game_folder.hpp"
#include "mods/download.hpp"
#include "mods/installed_record.hpp"
#include "install_command.hpp"
#include "ui/fonts.hpp"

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

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string_view(argv[1]) == "install") return vortelin::bench::install_command(argc, argv);
    const auto root = std::filesystem::temp_directory_path() / "vortelin-bench";
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root / "game/BepInEx");

    // A game folder whose record lists 60 mods of 40 files each.
    nlohmann::json record = nlohmann::json::object();
    std::vector<CatalogMod> mods;
    for (int i = 0; i < 60; ++i) {
        const auto id = "mod-" + std::to_string(i);
        for (int f = 0; f < 40; ++f) record[id].push_back("BepInEx/plugins/" + id + "/file" + std::to_string(f) + ".dll");
        mods.push_back({id, "Mod " + std::to_string(i), "A mod that does something useful for the lobby.", "1.0.0", "",
                        "", {"2021.4.12", "2021.4.14"}});
    }
    (void)write_installed_record(root / "game", record);

    LauncherApp app(quiet_services(root / "config"));
    app.game_folder = (root / "game").string();
    app.game_version = GameVersion::V2021_4_12;
    app.game_check = GameCheck::ReadyToInstall;
    app.catalog_mods = mods;

    ImGui::CreateContext();
    auto& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = {760, 520};
    io.DeltaTime = 1.0f / 60.0f;
    ui::load_fonts();
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    FrameEnvironment environment;
    environment.make_texture = [](const RgbaImage& image) { return TextureHandle{1, image.width, image.height}; };
    const auto frame = [&] {
        ImGui::NewFrame();
        update_frame(app, environment);
        ImGui::Render();
    };

    app.tab = Tab::Region;
    std::printf("frame update, Region tab:                 %8.1f us\n", microseconds_per_run(frame));
    app.tab = Tab::Mods;
    std::printf("frame update, Mods tab, 60 mods/2400 files: %6.1f us\n", microseconds_per_run(frame));
    std::printf("installed record read (2400 paths):        %7.1f us\n",
                microseconds_per_run([&] { (void)installed_mod_ids(root / "game"); }));

    std::printf("banner PNG decode (%zu bytes):            %8.1f ms\n", hero_png().size(),
                microseconds_per_run([] { (void)decode_png(hero_png()); }) / 1000.0);

    Bytes version_file(64 * 1024, '2');  // worst case: "2" everywhere, no candidate until the end
    std::printf("version scan, 64 KiB without a version:   %8.1f us\n",
                microseconds_per_run([&] { (void)detect_game_version(version_file); }));

    Bytes package(64 * 1024 * 1024);
    std::mt19937 random(1);
    for (auto& byte : package) byte = static_cast<std::uint8_t>(random());
    const double sha_us = microseconds_per_run([&] { (void)sha256_hex(package); });
    std::printf("SHA-256 of 64 MiB:                         %7.1f ms (%.0f MB/s)\n", sha_us / 1000.0,
                64.0 * 1.048576 / (sha_us / 1e6));

    ImGui::DestroyContext();
    std::filesystem::remove_all(root);
    return 0;
}
