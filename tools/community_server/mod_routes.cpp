// What a caller may see and fetch: the catalog filtered by the caller's Discord roles, and the
// packages of the mods it lists.
#include <nlohmann/json.hpp>

#include "access.hpp"
#include "content.hpp"
#include "routes.hpp"
#include "safe_path.hpp"
#include "support/files.hpp"

namespace vortelin::community {
namespace {

using nlohmann::json;

struct Caller {
    enum class Kind { Anonymous, SignedIn, Refused } kind = Kind::Anonymous;
    std::vector<std::string> roles;
};

// No token: anonymous. An unknown or expired token is refused, so the launcher ends its session.
Caller identify(ServerContext& context, const httplib::Request& request) {
    if (!request.has_param("token")) return {};
    const auto token = request.get_param_value("token");
    auto user = context.sessions.find_token(token);
    if (!user) return {Caller::Kind::Refused, {}};
    return {Caller::Kind::SignedIn, std::move(user->roles)};
}

json catalog_answer(const CatalogSource& catalog, const Caller& caller) {
    const auto& roles = caller.roles;
    json mods = json::array();
    for (const auto& mod : catalog.mods) {
        if (!may_see(mod, roles)) continue;
        mods.push_back({{"id", mod.id},
                        {"name", mod.name},
                        {"summary", mod.summary},
                        {"version", mod.version},
                        {"file", mod.file},
                        {"sha256", mod.sha256},
                        {"gameVersions", mod.game_versions}});
    }
    json games = json::array();
    for (const auto& game : catalog.games) {
        games.push_back({{"version", game.version}, {"file", game.file}, {"sha256", game.sha256}});
    }
    json answer{{"mods", std::move(mods)}, {"games", std::move(games)}};
    // Tonight's sets are for the community's signed-in players; a content folder without sets
    // answers as it always did.
    if (catalog.has_sets && caller.kind == Caller::Kind::SignedIn) {
        json sets = json::array();
        for (const auto& set : catalog.sets) {
            if (may_see_set(set, roles)) sets.push_back(set.answer);
        }
        answer["sets"] = std::move(sets);
    }
    return answer;
}

// Re-reads the caller's roles, as asking Discord again would. A user removed from users.json
// loses the session.
Outcome<bool> refresh_roles(ServerContext& context, const std::string& token, Caller& caller) {
    auto user = context.sessions.find_token(token);
    if (!user) return false;
    auto users = load_users(context.content);
    if (!users) return Failure(users.error());
    const auto* current = find_user(*users, user->id);
    if (!current) {
        context.sessions.drop_token(token);
        return false;
    }
    context.sessions.update_roles(token, current->roles);
    caller.roles = current->roles;
    return true;
}

void answer_catalog(ServerContext& context, const httplib::Request& request, httplib::Response& response) {
    auto caller = identify(context, request);
    if (caller.kind == Caller::Kind::Refused) return answer_error(response, 401, "unknown or expired token");
    if (caller.kind == Caller::Kind::SignedIn && request.get_param_value("refresh") == "1") {
        auto still_known = refresh_roles(context, request.get_param_value("token"), caller);
        if (!still_known) return answer_content_error(response, context, still_known.error());
        if (!*still_known) return answer_error(response, 401, "unknown or expired token");
    }
    auto catalog = load_catalog_source(context.content);
    if (!catalog) return answer_content_error(response, context, catalog.error());
    answer_json(response, 200, catalog_answer(*catalog, caller));
}

void answer_download(ServerContext& context, const httplib::Request& request, httplib::Response& response) {
    auto caller = identify(context, request);
    if (caller.kind != Caller::Kind::SignedIn) return answer_error(response, 401, "unknown or missing token");
    auto catalog = load_catalog_source(context.content);
    if (!catalog) return answer_content_error(response, context, catalog.error());
    const auto* mod = find_mod(*catalog, request.matches[1].str());
    if (!mod) return answer_error(response, 404, "no such mod");
    if (!may_see(*mod, caller.roles)) return answer_error(response, 403, "your roles do not allow this mod");
    auto path = catalog_path_below(context.content / "files", mod->file);
    if (!path || !file_exists(*path)) {
        return answer_content_error(response, context,
                                    "mod " + mod->id + ": no package at files/" + mod->file);
    }
    send_file(request, response, context, *path);
}

}  // namespace

void add_mod_routes(httplib::Server& server, ServerContext& context) {
    server.Get("/catalog", [&context](const httplib::Request& request, httplib::Response& response) {
        answer_catalog(context, request, response);
    });
    server.Get(R"(/download/([^/]+))",
               [&context](const httplib::Request& request, httplib::Response& response) {
                   answer_download(context, request, response);
               });
}

}  // namespace vortelin::community
