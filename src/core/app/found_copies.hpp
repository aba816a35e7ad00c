#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/services.hpp"
#include "game/game_finder.hpp"
#include "tasks/job_queue.hpp"

namespace vortelin {

// The copies of the game a search found, and the same folders with links resolved.
struct FoundGames {
    std::vector<FoundGame> games;
    std::vector<std::string> identities;  // folder_identity of each, in the same order
};

// The copies of the game that Steam and the Epic Games launcher know, searched for once in the
// background; none until the search ends.
class FoundCopies {
  public:
    FoundCopies(const Services& services, JobQueue& jobs) : services_(services), jobs_(jobs) {}

    void start_search();
    const std::vector<FoundGame>& list() const;
    // The folder a copy found has with this identity, as the search spells it; none when no copy has it.
    std::optional<std::string_view> spelling_of(std::string_view identity) const;

    // Tests: copies as if a search found them.
    void set_for_test(FoundGames found) { found_ = std::move(found); }
    bool searching() const { return search_job_.has_value(); }

  private:
    const Services& services_;
    JobQueue& jobs_;
    std::optional<FoundGames> found_;
    std::optional<JobHandle> search_job_;
};

}  // namespace vortelin
