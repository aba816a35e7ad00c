#include "mods/old_files.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace vortelin {
namespace {

using json = nlohmann::json;

TEST(FilesLeftBehind, AreTheOldOnesNeitherTheNewPackageNorAnotherModHas) {
    struct Case {
        std::string_view what;
        json record;
        std::vector<std::string> new_names;
        std::vector<std::string> left;
    };
    const Case cases[] = {
        {"dropped file", {{"m", {"a.dll", "b.dll"}}}, {"a.dll"}, {"b.dll"}},
        {"the new package spells it otherwise",
         {{"m", {"p\\a.dll", "p/./b.dll"}}},
         {"p/a.dll", "p\\b.dll"},
         {}},
        {"another mod claims it, spelled otherwise", {{"m", {"p/a.dll"}}, {"o", {"p\\.\\a.dll"}}}, {}, {}},
        {"one file spelled twice is named once", {{"m", {"p/a.dll", "p\\a.dll"}}}, {}, {"p/a.dll"}},
        {"names leaving the folder are not followed",
         {{"m", {"../x.dll", "/etc/y", "C:z", "", "ok"}}},
         {},
         {"ok"}},
        {"values that are not names", {{"m", {1, nullptr, json::array(), "ok"}}}, {}, {"ok"}},
        {"the mod is not recorded", {{"o", {"a.dll"}}}, {}, {}},
        {"its list is not a list", {{"m", "a.dll"}}, {}, {}},
        {"the record is not an object", json::array({"m"}), {}, {}},
    };
    for (const auto& [what, record, new_names, left] : cases) {
        SCOPED_TRACE(what);
        EXPECT_EQ(files_left_behind(record, "m", new_names), left);
    }
}

}  // namespace
}  // namespace vortelin
