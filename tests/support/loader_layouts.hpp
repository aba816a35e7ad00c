#pragma once

// Game folders shaped as the community's two loader generations leave them, for the tests of
// "Play without mods": BepInEx 6 with Unity Doorstop 4 (switch under [General]), BepInEx with Unity
// Doorstop 3 (switch under [UnityDoorstop]), and loaders whose config has no switch or that have
// no config at all (the entry DLL is then renamed aside).

#include <string>
#include <string_view>
#include <vector>

#include "support/temp_folder.hpp"

namespace vortelin::testing {

inline constexpr std::string_view kDoorstop4Config =
    "# General options for Unity Doorstop\r\n"
    "[General]\r\n"
    "\r\n"
    "# Enable Doorstop?\r\n"
    "enabled=true\r\n"
    "\r\n"
    "# Path to the assembly to load and execute\r\n"
    "# NOTE: The entrypoint must be of format `static void Doorstop.Entrypoint.Start()`\r\n"
    "target_assembly = BepInEx\\core\\BepInEx.Unity.IL2CPP.dll\r\n"
    "\r\n"
    "# If true, Unity's output log is redirected to <current folder>\\output_log.txt\r\n"
    "redirect_output_log = false\r\n"
    "\r\n"
    "# If enabled, DOORSTOP_DISABLE env var value is ignored\r\n"
    "ignore_disable_switch = false\r\n"
    "\r\n"
    "# Options specific to running under Unity Mono runtime\r\n"
    "[UnityMono]\r\n"
    "dll_search_path_override =\r\n"
    "debug_enabled = false\r\n"
    "debug_address = 127.0.0.1:10000\r\n"
    "\r\n"
    "# Options specific to running under Il2Cpp runtime\r\n"
    "[Il2Cpp]\r\n"
    "coreclr_path = dotnet\\coreclr.dll\r\n"
    "corlib_dir = dotnet\r\n";

inline constexpr std::string_view kDoorstop3Config =
    "[UnityDoorstop]\n"
    "# Specifies whether assembly executing is enabled\n"
    "enabled = true\n"
    "# Specifies the path (absolute, or relative to the game's exe) to the DLL/EXE that should be executed "
    "by "
    "Doorstop\n"
    "targetAssembly=BepInEx\\core\\BepInEx.IL2CPP.dll\n"
    "# Specifies whether Unity's output log should be redirected to <current folder>\\output_log.txt\n"
    "redirectOutputLog=false\n"
    "# If enabled, DOORSTOP_DISABLE env var value is ignored\n"
    "ignoreDisableSwitch=false\n"
    "dllSearchPathOverride=\n"
    "\n"
    "[MonoBackend]\n"
    "runtimeLib=mono\\MonoBleedingEdge\\EmbedRuntime\\mono-2.0-sgen.dll\n"
    "configDir=mono\\MonoBleedingEdge\\etc\n"
    "corlibDir=mono\\Managed\n"
    "debugEnabled=false\n";

enum class Loader { Doorstop4, Doorstop3, Doorstop3WithoutSwitch, EntryDllOnly };

struct LoaderLayout {
    Loader loader;
    std::string name;
    std::string switch_file;  // the file the switch changes
};

inline const std::vector<LoaderLayout>& loader_layouts() {
    static const std::vector<LoaderLayout> layouts{
        {Loader::Doorstop4, "BepInEx 6, Doorstop 4", "doorstop_config.ini"},
        {Loader::Doorstop3, "BepInEx, Doorstop 3", "doorstop_config.ini"},
        {Loader::Doorstop3WithoutSwitch, "Doorstop 3 config without a switch", "version.dll"},
        {Loader::EntryDllOnly, "entry DLL without config", "winhttp.dll"},
    };
    return layouts;
}

// The game (version 2021.4.12, so the folder check passes), the loader and one installed mod's
// files, under folder's relative path at.
inline void write_game_with_loader(const TempFolder& folder, Loader loader, std::string_view at = "") {
    const std::string base = at.empty() ? std::string() : std::string(at) + "/";
    folder.write(base + "Among Us.exe", "exe");
    folder.write(base + "Among Us_Data/globalgamemanagers", "unity 2021.4.12 data");
    folder.write(base + "BepInEx/core/BepInEx.Core.dll", "core");
    folder.write(base + "BepInEx/config/BepInEx.cfg", "[Logging.Console]\nEnabled = true\n");
    folder.write(base + "BepInEx/plugins/TownOfUs.dll", "town");
    folder.write(base + "BepInEx/vortelin-installed.json",
                 "{\n  \"town\": [\n    \"BepInEx/plugins/TownOfUs.dll\"\n  ]\n}");
    switch (loader) {
        case Loader::Doorstop4:
            folder.write(base + "winhttp.dll", "doorstop 4");
            folder.write(base + ".doorstop_version", "4.0.0");
            folder.write(base + "doorstop_config.ini", kDoorstop4Config);
            folder.write(base + "dotnet/coreclr.dll", "clr");
            break;
        case Loader::Doorstop3:
            folder.write(base + "winhttp.dll", "doorstop 3");
            folder.write(base + "doorstop_config.ini", kDoorstop3Config);
            break;
        case Loader::Doorstop3WithoutSwitch:
            folder.write(base + "version.dll", "doorstop 3 (version)");
            folder.write(base + "doorstop_config.ini",
                         "[UnityDoorstop]\ntargetAssembly=BepInEx\\core\\BepInEx.IL2CPP.dll\n");
            break;
        case Loader::EntryDllOnly:
            folder.write(base + "winhttp.dll", "doorstop");
            break;
    }
}

}  // namespace vortelin::testing
