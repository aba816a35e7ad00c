#include "app/found_copies.hpp"

#include <utility>

#include "support/folder_key.hpp"

namespace vortelin {
namespace {

FoundGames with_identities(std::vector<FoundGame> games) {
    FoundGames found{std::move(games), {}};
    for (const auto& game : found.games) found.identities.push_back(folder_identity(game.folder));
    return found;
}

}  // namespace

void FoundCopies::start_search() {
    // Steam's and Epic's files may sit on a slow or sleeping disk: the search never holds up a frame.
    if (!services_.jobs.find_games) return;
    search_job_ = jobs_.start<FoundGames>(
        {"game-search"},
        [job = services_.jobs.find_games](JobControl&) -> Outcome<FoundGames> {
            return with_identities(job());
        },
        [this](Outcome<FoundGames> message) {
            search_job_.reset();
            // A search that broke finds nothing: the folder field works as before.
            found_ = message ? std::move(*message) : FoundGames{};
        });
}

const std::vector<FoundGame>& FoundCopies::list() const {
    static const std::vector<FoundGame> kNone;
    return found_ ? found_->games : kNone;
}

std::optional<std::string_view> FoundCopies::spelling_of(std::string_view identity) const {
    if (!found_) return std::nullopt;
    std::optional<std::string_view> folder;
    for (std::size_t i = 0; i < found_->games.size() && i < found_->identities.size(); ++i) {
        if (found_->identities[i] == identity) folder = found_->games[i].folder;
    }
    return folder;
}

}  // namespace vortelin
