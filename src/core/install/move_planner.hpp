#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "install/placement.hpp"
#include "support/outcome.hpp"

namespace vortelin {

// What a move step is asked to do: the staged files (under staging/"files", mirroring target), the
// package's folder entries, and the target's files it takes away.
struct MoveRequest {
    std::filesystem::path target;
    std::filesystem::path staging;
    std::vector<std::string> files;    // relative, "/" between components, each landing once
    std::vector<std::string> folders;  // relative
    std::vector<std::string> retired;  // as the record spells them
    bool can_swap = false;             // the file system swaps two entries in one step
    std::string label;
    std::vector<FinalFile> final_files;
};

// Plans the move step, looking at the target once, before anything changes in it. As few renames
// as it can: a folder of the package missing in the target moves in whole, and where the file
// system can swap, a folder of the target that holds nothing but files the step replaces or takes
// away (and such folders) is swapped whole with its staged one. Other files move one by one, those
// they replace swapped with them or kept aside. A file in the way of a folder fails the plan, with
// the name of the entry that needs the folder.
Outcome<MovePlan> plan_move_step(const MoveRequest& request);

}  // namespace vortelin
