// The region config: slots found by the parser lie inside the text and start with their header;
// a slot chosen for writing is one of 1-9 that the rule allows; and a write changes exactly that
// slot into the region entry, keeps a backup of the old text, or changes nothing at all.
//
// Input: one byte of settings (install or remove, game version), then the config text.
#include "game/region_config.hpp"

#include "fuzz_check.hpp"
#include "support/files.hpp"

using namespace vortelin;
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kAddress = "127.0.0.1";
constexpr std::int64_t kClock = 1700000000;

// The entry as the region plugin writes its own, with the version's name and port.
std::string expected_entry(int slot, std::string_view name, std::string_view ip, std::uint16_t port) {
    return "[Region " + std::to_string(slot) +
           "]\n\n# Setting type: String\n# Default value: custom region\nName = " + std::string(name) +
           "\n\n# Setting type: String\n# Default value: \nIP = " + std::string(ip) +
           "\n\n# Setting type: UInt16\n# Default value: 22023\nPort = " + std::to_string(port) + "\n\n";
}

std::string read_back(const fs::path& path) {
    auto bytes = read_file(path);
    FUZZ_CHECK(bytes.has_value());
    return std::string(bytes->begin(), bytes->end());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const bool install = (data[0] & 1) != 0;
    const auto version = static_cast<GameVersion>((data[0] >> 1) % 3);
    const auto text = fuzz::as_text(data + 1, size - 1);

    for (int slot = 1; slot <= 9; ++slot) {
        const auto parsed = parse_region_slot(text, slot);
        if (!parsed) continue;
        FUZZ_CHECK(parsed->start < parsed->end && parsed->end <= text.size());
        FUZZ_CHECK(text.substr(parsed->start).starts_with("[Region " + std::to_string(slot) + "]"));
        FUZZ_CHECK(parsed->end == text.size() || text.substr(parsed->end - 1, 2) == "\n[");
    }
    const auto name = region_name(version);
    const auto chosen = find_region_slot(text, install, name);
    if (chosen) {
        FUZZ_CHECK(*chosen >= 1 && *chosen <= 9);
        const auto slot = parse_region_slot(text, *chosen);
        FUZZ_CHECK(slot.has_value());
        FUZZ_CHECK(slot->name == name || slot->name == "Vortelin Private" || (install && slot->ip.empty()));
    }

    const auto game = fuzz::fresh_folder("game");
    const auto config = game / "BepInEx" / "config" / "daemon.unify.cfg";
    fs::create_directories(config.parent_path());
    FUZZ_CHECK(write_file(config, text).has_value());
    const auto applied = apply_region(game.string(), {version, install, std::string(kAddress), kClock});
    const auto after = read_back(config);
    if (!applied) {
        FUZZ_CHECK(after == text);
        return 0;
    }
    FUZZ_CHECK(chosen.has_value());
    const auto slot = parse_region_slot(text, *chosen);
    const auto entry = install ? expected_entry(*chosen, name, kAddress, region_port(version))
                               : expected_entry(*chosen, "custom region", "", region_port(version));
    FUZZ_CHECK(after ==
               std::string(text.substr(0, slot->start)) + entry + std::string(text.substr(slot->end)));
    FUZZ_CHECK(read_back(config.parent_path() / "daemon.unify.backup-1700000000.cfg") == text);
    return 0;
}
