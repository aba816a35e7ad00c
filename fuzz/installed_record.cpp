// The installed record: its reader keeps every number as written and refuses what JSON refuses;
// the install merge changes only the mod's own list (or moves an unreadable record aside, or fails
// on JSON that is no object and leaves it as it is); and a removal deletes nothing outside the game
// folder and no file that another mod's record claims, however that record spells it.
#include "mods/installed_record.hpp"

#include <nlohmann/json.hpp>
#include <set>

#include "archive/entry_path.hpp"
#include "fuzz_check.hpp"
#include "mods/mod_removal.hpp"
#include "support/files.hpp"
#include "support/json_text.hpp"
#include "support/text.hpp"

using namespace vortelin;
namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

void check_the_reader(std::string_view text) {
    const auto plain = parse_json(text);
    const auto keeping = parse_json_keeping_numbers(text);
    FUZZ_CHECK(keeping.has_value() || !plain.has_value());
    if (!keeping) return;
    // What is written reads back as the same value and writes the same text again.
    const auto written = to_pretty_json(*keeping);
    const auto again = parse_json_keeping_numbers(written);
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(to_pretty_json(*again) == written);
    // The writer lays out ordinary values exactly as nlohmann does.
    if (plain)
        FUZZ_CHECK(to_pretty_json(*plain) == plain->dump(2, ' ', false, json::error_handler_t::replace));
}

std::vector<std::string> recorded_names(const json& record) {
    std::vector<std::string> names;
    if (!record.is_object()) return names;
    for (const auto& [id, files] : record.items()) {
        if (!files.is_array()) continue;
        for (const auto& file : files) {
            if (file.is_string()) names.push_back(file.get<std::string>());
        }
    }
    return names;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto text = fuzz::as_text(data, size);
    check_the_reader(text);

    const auto root = fuzz::fresh_folder("record");
    const auto game = root / "game";
    const auto record_path = installed_record_path(game);
    fs::create_directories(record_path.parent_path());
    FUZZ_CHECK(write_file(root / "outside.dll", std::string_view("keep")).has_value());
    FUZZ_CHECK(write_file(record_path, text).has_value());

    // Every recorded name that lands inside the folder, other than on the record, gets a file there.
    const auto before = read_installed_record(game);
    const auto record_landing = landing_name("BepInEx/vortelin-installed.json");
    std::set<std::string> placed;  // landing names
    for (const auto& name : recorded_names(before)) {
        const auto landing = landing_name(name);
        if (!landing || landing == record_landing) continue;
        const auto target = join_inside(game, *components_inside(name));
        if (!target) continue;
        std::error_code ignored;
        fs::create_directories(target->parent_path(), ignored);
        if (write_file(*target, std::string_view("x"))) placed.insert(*landing);
    }

    // Removing the first mod deletes nothing outside and no file another mod claims.
    if (before.is_object() && !before.empty()) {
        const auto id = before.begin().key();
        auto others = before;
        others.erase(id);
        const auto versions = game / "BepInEx" / "vortelin-versions.json";
        const bool has_versions = write_file(versions, std::string_view("{}")).has_value();
        (void)remove_mod(id, game);
        FUZZ_CHECK(fs::exists(root / "outside.dll"));
        // Nor the launcher's own files, whatever the record names.
        if (has_versions) FUZZ_CHECK(fs::is_regular_file(versions));
        for (const auto& name : recorded_names(others)) {
            const auto landing = landing_name(name);
            if (!landing || !placed.contains(*landing)) continue;
            FUZZ_CHECK(fs::is_regular_file(*join_inside(game, *components_inside(name))));
        }
        FUZZ_CHECK(write_file(record_path, text).has_value());
    }

    // The install merge: the mod's own list changes, nothing else does.
    const auto kept = read_installed_record(game);
    const bool unreadable = !is_valid_utf8(text) || !parse_json_keeping_numbers(text).has_value();
    const bool recorded = record_installed_files(game, "fuzz-mod", {"BepInEx/plugins/F.dll"}).has_value();
    const auto merged = read_installed_record(game);
    if (kept.is_object()) {
        FUZZ_CHECK(recorded);
        FUZZ_CHECK(merged.is_object());
        FUZZ_CHECK(merged["fuzz-mod"] == json::array({"BepInEx/plugins/F.dll"}));
        for (const auto& [id, value] : kept.items()) {
            if (id != "fuzz-mod") FUZZ_CHECK(to_pretty_json(merged[id]) == to_pretty_json(value));
        }
    } else {
        // JSON of another kind cannot hold the mod: the merge fails and the file stays as it was.
        FUZZ_CHECK(!recorded);
        FUZZ_CHECK(read_file(record_path).value_or(Bytes{}) == Bytes(text.begin(), text.end()));
    }
    if (unreadable) {
        bool moved_aside = false;
        for (const auto& entry : fs::directory_iterator(record_path.parent_path())) {
            const auto name = entry.path().filename().string();
            if (name.starts_with("vortelin-installed.unreadable-")) {
                moved_aside = read_file(entry.path()).value_or(Bytes{}) == Bytes(text.begin(), text.end());
            }
        }
        FUZZ_CHECK(moved_aside);
    }
    return 0;
}
