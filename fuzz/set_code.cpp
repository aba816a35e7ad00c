// Sets of mods from outside: a code a player pastes and the "sets" of a catalog answer. A code that
// reads gives a set that keeps the set's rules and whose own code reads back as the same set; a
// catalog's sets each keep those rules too, and the plan of any of them against a folder names
// only what the set and the catalog hold.
#include "mods/set_code.hpp"

#include <nlohmann/json.hpp>
#include <set>

#include "fuzz_check.hpp"
#include "mods/set_plan.hpp"
#include "server/mod_sets.hpp"
#include "support/base64.hpp"
#include "support/json_text.hpp"

using namespace vortelin;
using json = nlohmann::json;

namespace {

bool one_line(std::string_view text) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) return false;
    }
    return true;
}

void check_the_rules(const ModSet& set) {
    FUZZ_CHECK(!set.name.empty() && set.name.size() <= kSetNameLimit && one_line(set.name));
    FUZZ_CHECK(set.note.size() <= kSetNoteLimit && one_line(set.note));
    FUZZ_CHECK(!set.game_version.empty());
    FUZZ_CHECK(!set.mods.empty() && set.mods.size() <= kSetModsLimit);
    std::set<std::string> ids;
    for (const auto& mod : set.mods) {
        FUZZ_CHECK(!mod.id.empty() && !mod.version.empty());
        FUZZ_CHECK(ids.insert(mod.id).second);
    }
    if (set.starts) FUZZ_CHECK(set_start_from_text(set_start_text(*set.starts)) == set.starts);
}

// The plan against a folder holding some of the set's mods and a catalog serving the set's first mod.
void check_the_plan(const ModSet& set) {
    std::vector<CatalogMod> catalog{{.id = set.mods.front().id, .name = "First", .version = set.mods.front().version,
                                     .game_versions = {set.game_version}}};
    FolderState folder{{set.mods.back().id, "elsewhere"}, {{set.mods.back().id, "0"}},
                       FolderCheck{version_from_text(set.game_version), GameCheck::ReadyToInstall}};
    const auto plan = plan_set(set, catalog, folder);
    for (const auto& mod : plan.to_install) FUZZ_CHECK(mod.id == set.mods.front().id);
    for (const auto& update : plan.to_update) FUZZ_CHECK(update.mod.id == set.mods.front().id);
    FUZZ_CHECK(plan.to_install.size() + plan.to_update.size() <= 1);
    FUZZ_CHECK(!plan.ready() || plan.cannot_have.empty());
    FUZZ_CHECK(!set_state_line(plan).empty());
}

void check_a_code(std::string_view text) {
    const auto set = parse_set_code(text);
    if (!set) {
        FUZZ_CHECK(!set.error().empty());
        return;
    }
    check_the_rules(*set);
    const auto again = parse_set_code(set_code_text(*set));
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(*again == *set);
    check_the_plan(*set);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto text = fuzz::as_text(data, size);
    // As pasted, and as the JSON a code carries.
    check_a_code(text);
    auto encoded = base64_encode({data, size});
    while (!encoded.empty() && encoded.back() == '=') encoded.pop_back();
    for (auto& c : encoded) {
        if (c == '+') c = '-';
        if (c == '/') c = '_';
    }
    check_a_code(std::string(kSetCodePrefix) + encoded);

    // As a catalog answer: whatever its sets, the mods still load and every kept set keeps the rules.
    const auto answer = parse_json(text);
    if (!answer) return 0;
    const auto catalog = catalog_from_json(*answer);
    const auto sets = sets_from_json(*answer);
    if (catalog) FUZZ_CHECK(catalog->sets == sets.sets);
    std::set<std::string> names;
    for (const auto& set : sets.sets) {
        check_the_rules(set);
        FUZZ_CHECK(names.insert(set.name).second);
        check_the_plan(set);
    }
    return 0;
}
