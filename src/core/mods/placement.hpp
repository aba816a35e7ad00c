#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "mods/staging.hpp"
#include "support/outcome.hpp"
#include "tasks/job_control.hpp"

namespace vortelin {

// One staged file and where it goes. name starts the failure text: name + ": " + the system's text.
struct PlannedMove {
    std::filesystem::path from;
    std::filesystem::path to;
    std::string name;
};

// A folder the job asks for (a package's folder entry), and the name its failure starts with.
struct PlannedFolder {
    std::filesystem::path path;
    std::string name;
};

// A file of the target that the job takes away (an old version's file an update does not bring),
// and the name its failure starts with.
struct PlannedRemoval {
    std::filesystem::path path;
    std::string name;
};

// The move step of a staged job: puts prepared files into place with renames only, so it is short
// and copies no data. A file it replaces is renamed into a folder of the staging area, not deleted,
// so until the staging folder goes, everything can be put back as it was.
class Placement {
  public:
    explicit Placement(std::filesystem::path replaced_folder)
        : replaced_folder_(std::move(replaced_folder)) {}

    // Makes the folders, takes the removed files aside (into the same folder as replaced ones, so
    // they can come back), then moves the files in order (a later move to the same place wins). On
    // the first failure it puts back what it did and returns the failure.
    Outcome<void> move(const std::vector<PlannedMove>& moves, const std::vector<PlannedFolder>& folders,
                       JobControl* control, const std::vector<PlannedRemoval>& removals = {});
    // Undoes a successful move: for when a later step (the record) fails.
    void roll_back();

  private:
    struct Done {
        std::filesystem::path to;
        std::filesystem::path from;  // empty for a removal
        std::optional<std::filesystem::path> replaced;
    };
    std::filesystem::path replaced_folder_;
    std::vector<Done> done_;
    std::vector<CreatedFolders> folders_;
};

}  // namespace vortelin
