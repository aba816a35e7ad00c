#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "game/game_folder.hpp"
#include "support/outcome.hpp"

namespace vortelin {

// One of the numbered region sections 1 to 9 of the region plugin's config.
struct RegionSlot {
    std::string name;
    std::string ip;
    std::size_t start = 0;
    std::size_t end = 0;
};

std::optional<RegionSlot> parse_region_slot(std::string_view text, int slot);
std::optional<int> find_region_slot(std::string_view text, bool install, std::string_view region_name);

struct RegionChange {
    std::optional<GameVersion> version;
    bool install = true;
    std::string server_address;
    std::int64_t clock_seconds = 0;  // names the backup file
};

// What a region write changes, decided from the config as it is, before anything is written.
struct RegionEdit {
    std::filesystem::path config;  // the region plugin's config
    std::filesystem::path backup;  // where the text before goes, beside it
    std::string before;            // the text before; the fresh config when there was none
    std::string after;             // the text with the entry written (or neutralised)
    bool fresh = false;            // no config was there
};
// The edit apply_region makes; its failures are apply_region's, and nothing is written.
Outcome<RegionEdit> plan_region_edit(std::string_view game_folder, const RegionChange& change);
// apply_region's ok text for the change.
std::string region_done_text(bool install);

// Writes (install) or neutralises (remove) the community region entry in the config of the
// (untrimmed) game folder text. Returns the ok status text, or the failure text.
Outcome<std::string> apply_region(std::string_view game_folder, const RegionChange& change);

}  // namespace vortelin
