#include "server/catalog.hpp"

#include <nlohmann/json.hpp>

#include "server/http_client.hpp"
#include "support/json_text.hpp"

namespace vortelin {
namespace {

CatalogMod mod_from_json(const nlohmann::json& element) {
    return CatalogMod{
        .id = string_at(element, "id"),
        .name = string_at(element, "name"),
        .summary = string_at(element, "summary"),
        .version = string_at(element, "version"),
        .file = string_at(element, "file"),
        .sha256 = string_at(element, "sha256"),
        .game_versions = strings_at(element, "gameVersions"),
    };
}

}  // namespace

Outcome<Catalog> catalog_from_json(const nlohmann::json& answer) {
    if (!answer.is_object()) return Failure("catalog has no mod list");
    const auto mods = answer.find("mods");
    if (mods == answer.end() || !mods->is_array()) return Failure("catalog has no mod list");

    Catalog catalog;
    if (const auto games = answer.find("games"); games != answer.end() && games->is_array()) {
        for (const auto& element : *games) {
            CatalogGame game{string_at(element, "version"), string_at(element, "file"),
                             string_at(element, "sha256")};
            // A game package without a version or a file could be neither matched nor fetched.
            if (!game.version.empty() && !game.file.empty()) catalog.games.push_back(std::move(game));
        }
    }
    // Every element counts, even one that is not an object: the list keeps the server's order.
    for (const auto& element : *mods) catalog.mods.push_back(mod_from_json(element));
    auto sets = sets_from_json(answer);
    catalog.sets = std::move(sets.sets);
    catalog.dropped_sets = std::move(sets.dropped);
    return catalog;
}

bool keeps_session(CatalogFailureKind kind) {
    return kind == CatalogFailureKind::NoAnswer || kind == CatalogFailureKind::ServerError;
}

CatalogOutcome fetch_catalog(const std::string& base_url, const std::optional<std::string>& token,
                             bool refresh, const StreamOptions& options) {
    auto url = base_url + "/catalog";
    if (token) {
        // The token goes in as it is: the server hands out tokens that need no encoding.
        url += "?token=" + *token;
        if (refresh) url += "&refresh=1";
    }
    const auto failed = [](std::string text, CatalogFailureKind kind) {
        return std::unexpected(CatalogFailure{std::move(text), kind});
    };
    auto answer = http_get_text(url, options);
    if (!answer) {
        const auto status = answer.error().status;
        auto kind = CatalogFailureKind::NotACatalog;
        if (status == 0) kind = CatalogFailureKind::NoAnswer;
        if (status >= 500 && status <= 599) kind = CatalogFailureKind::ServerError;
        if (status == 401 || status == 403) kind = CatalogFailureKind::Refused;
        return failed(failure_text(answer.error(), "server not reachable: ", "invalid catalog: "), kind);
    }
    auto json = parse_json(*answer);
    if (!json) return failed("invalid catalog: " + json.error(), CatalogFailureKind::NotACatalog);
    auto catalog = catalog_from_json(*json);
    if (!catalog) return failed(std::move(catalog.error()), CatalogFailureKind::NotACatalog);
    return std::move(*catalog);
}

}  // namespace vortelin
