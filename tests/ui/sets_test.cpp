// The community's sets in the window: the Mods tab's card and the Region tab's line in each state,
// "Get ready" as one job, and the set code copied and pasted.
#include <gtest/gtest.h>
#include <imgui.h>

#include <future>
#include <nlohmann/json.hpp>
#include <thread>

#include "app/sets_model.hpp"
#include "mods/set_code.hpp"
#include "support/fake_services.hpp"
#include "support/temp_folder.hpp"
#include "ui/ui_harness.hpp"

namespace vortelin {
namespace {

using testing::fake_services;
using testing::finish_tasks;
using testing::TempFolder;
using testing::UiHarness;

constexpr std::string_view kToDo = "Friday night: 3 to do (1 to install, 1 to update, 1 not in the set)";
constexpr std::string_view kReady = "Tonight: Friday night \u2014 ready";

CatalogMod mod(std::string id, std::string version) {
    return CatalogMod{.id = id,
                      .name = "Mod " + id,
                      .summary = "About " + id,
                      .version = std::move(version),
                      .game_versions = {"2021.4.12"}};
}

ModSet friday() {
    return ModSet{.name = "Friday night",
                  .starts = set_start_from_text("2027-01-08T19:00:00Z"),
                  .note = "Bring snacks",
                  .game_version = "2021.4.12",
                  .mods = {{"a", "1.0"}, {"b", "2.0"}}};
}

// A signed-in player whose catalog has a 1.0, b 2.0 and x 3.0, and a game folder holding Among Us
// 2021.4.12 with BepInEx and the mods each test writes.
class SetsTab : public ::testing::Test {
  protected:
    SetsTab() {
        game.write("Among Us.exe", "MZ");
        game.write("Among Us_Data/globalgamemanagers", std::string("xx2021.4.12\x01yy", 15));
        game.make_folder("BepInEx/plugins");
        config.write("settings.json", nlohmann::json{{"gameFolder", game.path().string()}}.dump());
    }

    // The folder's record and remembered versions: id -> version.
    void installed(const std::map<std::string, std::string>& mods) {
        nlohmann::json record = nlohmann::json::object();
        nlohmann::json versions = nlohmann::json::object();
        for (const auto& [id, version] : mods) {
            record[id] = {"BepInEx/plugins/" + id + ".dll"};
            versions[id] = version;
        }
        game.write("BepInEx/vortelin-installed.json", record.dump());
        game.write("BepInEx/vortelin-versions.json", versions.dump());
    }

    std::unique_ptr<LauncherApp> make_app() {
        auto services = fake_services(config.path());
        services.jobs.fetch_catalog = [this](std::optional<std::string>, bool,
                                             JobControl&) -> CatalogOutcome {
            return Catalog{
                .mods = {mod("a", "1.0"), mod("b", "2.0"), mod("x", "3.0")}, .games = {}, .sets = sets};
        };
        services.jobs.set_job = [this](SetJob job, JobControl& control) -> Outcome<SetJobDone> {
            return set_job(std::move(job), control);
        };
        auto app = std::make_unique<LauncherApp>(std::move(services));
        app->account().set_session_for_test(Session{"ann", "t"});
        return app;
    }

    // The Mods tab with the catalog loaded and the installed mods read.
    void open_mods(LauncherApp& app, UiHarness& ui) {
        ui.click("tab:Mods");
        finish_tasks(app);
        ui.frame();
        ui.frame();
    }

    TempFolder config;
    TempFolder game;
    std::vector<ModSet> sets{friday()};
    std::function<Outcome<SetJobDone>(SetJob, JobControl&)> set_job = [](SetJob, JobControl&) {
        return Outcome<SetJobDone>(Failure("not expected in this test"));
    };
};

TEST_F(SetsTab, AServerWithoutSetsShowsNothingNew) {
    installed({{"a", "0.9"}});
    sets.clear();
    auto app = make_app();
    UiHarness ui(*app);
    open_mods(*app, ui);
    EXPECT_TRUE(ui.shows("Mod a"));
    for (const auto* item : {"card:sets_card", "get_ready", "copy_set_code", "paste_set_code"}) {
        EXPECT_FALSE(ui.shows(item)) << item;
    }
    EXPECT_FALSE(app->sets().region_line());
    app->show_tab_for_test(Tab::Region);
    ui.frame();
    EXPECT_EQ(ui.item("region_main")->label, "Install region");
    EXPECT_FALSE(app->sets().region_line());
}

TEST_F(SetsTab, AGuestSeesNoSetsEvenIfTheAnswerHasThem) {
    auto app = make_app();
    app->account().press_sign_out();
    UiHarness ui(*app);
    open_mods(*app, ui);
    EXPECT_TRUE(ui.shows("Mod a"));
    EXPECT_FALSE(ui.shows("card:sets_card"));
}

// What the folder lacks is counted on both tabs; the set's time and note show above the catalog,
// the mods not in the set are named, and the Region tab's rows stay where they were.
TEST_F(SetsTab, ToDoIsCountedOnBothTabs) {
    installed({{"a", "0.9"}, {"x", "3.0"}});
    auto app = make_app();
    UiHarness ui(*app);
    open_mods(*app, ui);
    const auto line = ui.item(kToDo);
    ASSERT_TRUE(line);
    EXPECT_EQ(line->colour, palette::kBlue);
    EXPECT_TRUE(ui.shows("Friday night"));
    EXPECT_TRUE(ui.shows("Starts 2027-01-08 19:00 UTC  \u00B7  Bring snacks"));
    EXPECT_TRUE(ui.shows("Not in the set: Mod x"));
    const auto box = ui.item("remove_extras");
    ASSERT_TRUE(box);
    EXPECT_EQ(box->label, "also remove mods not in the set");
    EXPECT_EQ(box->colour, palette::kMuted);  // off until ticked
    const auto get_ready = ui.item("get_ready");
    ASSERT_TRUE(get_ready);
    EXPECT_EQ(get_ready->label, "Get ready");
    EXPECT_TRUE(get_ready->enabled);
    // Above the catalog.
    EXPECT_LT(ui.item("card:sets_card")->max.y, ui.item("mod_button_0")->min.y);

    // The Region tab: the same line, on the banner, and the rows below where they are without sets.
    app->show_tab_for_test(Tab::Region);
    ui.frame();
    const auto region_line = ui.item(kToDo);
    ASSERT_TRUE(region_line);
    // Right of the banner's own text, inside the banner.
    EXPECT_GT(region_line->min.x, ui.item("Private community server")->max.x);
    EXPECT_GT(region_line->min.x, ui.item("Vortelin Private")->max.x);
    EXPECT_LT(region_line->max.x, ui.item("card:region_folder_card")->max.x);
    const auto main_with_sets = ui.item("region_main");
    app->account().press_sign_out();
    ui.frame();
    EXPECT_FALSE(ui.shows(kToDo));
    EXPECT_EQ(ui.item("region_main")->min.y, main_with_sets->min.y);
    EXPECT_LT(region_line->max.y, main_with_sets->min.y);
}

// A folder that already matches offers Play in Get ready's place ("Ready for <set>" is for after a
// Get ready).
TEST_F(SetsTab, AFolderThatMatchesIsReadyWithPlay) {
    installed({{"a", "1.0"}, {"b", "2.0"}, {"x", "3.0"}});
    auto app = make_app();
    UiHarness ui(*app);
    open_mods(*app, ui);
    const auto line = ui.item(kReady);
    ASSERT_TRUE(line);
    EXPECT_EQ(line->colour, palette::kGreen);
    EXPECT_FALSE(ui.shows("get_ready"));
    ASSERT_TRUE(ui.item("sets_play"));
    EXPECT_FALSE(ui.shows("Ready for Friday night"));
    // Ticked, the mod not in the set is work for Get ready.
    ASSERT_TRUE(ui.click("remove_extras"));
    ui.frame();
    EXPECT_FALSE(ui.shows("sets_play"));
    EXPECT_EQ(ui.item("remove_extras")->colour, palette::kGreen);
    EXPECT_TRUE(ui.item("get_ready")->enabled);
    app->show_tab_for_test(Tab::Region);
    ui.frame();
    EXPECT_EQ(ui.item(kReady)->colour, palette::kGreen);
}

// One press runs one job with the set, the folder and the tick box; meanwhile the mod rows, the
// region button and Get ready wait, and one bar with Cancel shows the job. Its end says "Ready for
// <set>" in the ok colour, with Play.
TEST_F(SetsTab, GetReadyRunsOneJobAndEndsReadyWithPlay) {
    installed({{"a", "0.9"}, {"x", "3.0"}});
    std::promise<void> release;
    std::optional<SetJob> asked;
    set_job = [&, released = release.get_future().share()](SetJob job,
                                                           JobControl& control) -> Outcome<SetJobDone> {
        asked = job;
        control.package(1, 2);
        control.begin(JobStage::Downloading, "Mod b", 100);
        control.set_done(50);
        released.wait();
        // What the real job leaves: the record equal to the set (x removed, the box was ticked).
        installed({{"a", "1.0"}, {"b", "2.0"}});
        return SetJobDone{.text = "Ready for Friday night",
                          .detail = "1 installed, 1 updated, 1 removed",
                          .installed = 1,
                          .updated = 1,
                          .removed = 1};
    };
    auto app = make_app();
    UiHarness ui(*app);
    open_mods(*app, ui);
    ASSERT_TRUE(ui.click("remove_extras"));
    ASSERT_TRUE(ui.click("get_ready"));
    ui.frame();
    EXPECT_EQ(ui.item("get_ready")->label, "Working...");
    EXPECT_FALSE(ui.item("get_ready")->enabled);
    EXPECT_TRUE(ui.shows("progress:set_job"));
    EXPECT_TRUE(ui.shows("set_job_cancel"));
    EXPECT_FALSE(ui.item("remove_extras")->enabled);
    for (const auto* row : {"mod_button_0", "mod_update_0"}) {
        ASSERT_TRUE(ui.item(row)) << row;
        EXPECT_FALSE(ui.item(row)->enabled) << row;
    }
    EXPECT_FALSE(ui.item("check_files")->enabled);
    app->show_tab_for_test(Tab::Region);
    ui.frame();
    EXPECT_FALSE(ui.item("region_main")->enabled);
    EXPECT_TRUE(ui.shows("Friday night: getting ready..."));
    app->show_tab_for_test(Tab::Mods);

    release.set_value();
    finish_tasks(*app);
    ui.frame();
    ui.frame();
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->set, friday());
    EXPECT_EQ(asked->folder, game.path().string());
    EXPECT_EQ(asked->token, "t");
    EXPECT_TRUE(asked->remove_extras);
    EXPECT_EQ(asked->catalog.size(), 3u);
    const auto ready = ui.item("Ready for Friday night");
    ASSERT_TRUE(ready);
    EXPECT_EQ(ready->colour, palette::kGreen);
    EXPECT_TRUE(ui.shows(kReady));
    ASSERT_TRUE(ui.item("sets_play"));
    EXPECT_EQ(ui.item("sets_play")->label, "Play");
    EXPECT_FALSE(ui.shows("get_ready"));
    EXPECT_EQ(app->status(), StatusLine::ok("Ready for Friday night: 1 installed, 1 updated, 1 removed"));
    EXPECT_TRUE(ui.item("mod_button_0")->enabled);
    app->show_tab_for_test(Tab::Region);
    ui.frame();
    EXPECT_EQ(ui.item("Ready for Friday night")->colour, palette::kGreen);
    EXPECT_TRUE(ui.item("region_main")->enabled);
}

// Ready, with a mod not in the set: ticking the box makes its removal work left for Get ready.
TEST_F(SetsTab, TickedAfterGetReadyTheModsNotInTheSetAreWorkLeft) {
    installed({{"a", "0.9"}, {"x", "3.0"}});
    set_job = [&](SetJob job, JobControl&) -> Outcome<SetJobDone> {
        installed(job.remove_extras
                      ? std::map<std::string, std::string>{{"a", "1.0"}, {"b", "2.0"}}
                      : std::map<std::string, std::string>{{"a", "1.0"}, {"b", "2.0"}, {"x", "3.0"}});
        return SetJobDone{.text = "Ready for Friday night", .detail = "1 installed, 1 updated"};
    };
    auto app = make_app();
    UiHarness ui(*app);
    open_mods(*app, ui);
    ASSERT_TRUE(ui.click("get_ready"));
    finish_tasks(*app);
    ui.frame();
    ui.frame();
    ASSERT_TRUE(ui.shows("sets_play"));
    EXPECT_TRUE(ui.shows("Not in the set: Mod x"));
    ASSERT_TRUE(ui.click("remove_extras"));
    ui.frame();
    EXPECT_FALSE(ui.shows("Ready for Friday night"));
    ASSERT_TRUE(ui.item("get_ready"));
    EXPECT_TRUE(ui.item("get_ready")->enabled);
    ui.frame(1.0);
    ASSERT_TRUE(ui.click("get_ready"));
    finish_tasks(*app);
    ui.frame();
    ui.frame();
    EXPECT_TRUE(ui.shows("Ready for Friday night"));
    EXPECT_FALSE(ui.shows("Not in the set: Mod x"));
}

TEST_F(SetsTab, AFailedJobSaysWhyAndOffersGetReadyAgain) {
    installed({{"a", "0.9"}, {"x", "3.0"}});
    int runs = 0;
    set_job = [&](SetJob, JobControl&) -> Outcome<SetJobDone> {
        ++runs;
        return Failure("Mod b failed the integrity check");
    };
    auto app = make_app();
    UiHarness ui(*app);
    open_mods(*app, ui);
    ASSERT_TRUE(ui.click("get_ready"));
    finish_tasks(*app);
    ui.frame();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(app->status(), StatusLine::error("Mod b failed the integrity check"));
    const auto status = ui.item("Mod b failed the integrity check");
    ASSERT_TRUE(status);
    EXPECT_EQ(status->colour, palette::kRed);
    EXPECT_TRUE(ui.shows(kToDo));
    EXPECT_FALSE(ui.shows("Ready for Friday night"));
    EXPECT_TRUE(ui.item("get_ready")->enabled);
}

TEST_F(SetsTab, CancelAndEscapeEndTheJobAsTheJobSays) {
    installed({{"a", "0.9"}});
    set_job = [](SetJob, JobControl& control) -> Outcome<SetJobDone> {
        while (!control.cancel_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return Failure(std::string(kCancelled));
    };
    auto app = make_app();
    UiHarness ui(*app);
    open_mods(*app, ui);
    for (const bool escape : {false, true}) {
        SCOPED_TRACE(escape ? "Escape" : "Cancel");
        ASSERT_TRUE(ui.click("get_ready"));
        ui.frame();
        if (escape) {
            ui.press(ImGuiKey_Escape);
        } else {
            ASSERT_TRUE(ui.click("set_job_cancel"));
        }
        finish_tasks(*app);
        ui.frame();
        ASSERT_TRUE(app->status());
        EXPECT_EQ(app->status()->kind, StatusKind::Neutral);
        EXPECT_TRUE(ui.item("get_ready")->enabled);
        ui.frame(1.0);  // the next press is no double click
    }
}

// A pasted code goes through the same plan: what cannot be had is named at once, nothing starts and
// the folder stays as it is; a text that is no code changes nothing but the status.
TEST_F(SetsTab, APastedCodeNamesWhatCannotBeHadBeforeAnythingChanges) {
    installed({{"a", "0.9"}, {"x", "3.0"}});
    const auto record_before = testing::read_whole_file(game / "BepInEx/vortelin-installed.json");
    int runs = 0;
    set_job = [&](SetJob, JobControl&) -> Outcome<SetJobDone> {
        ++runs;
        return Failure("no");
    };
    auto app = make_app();
    UiHarness ui(*app);
    open_mods(*app, ui);

    ImGui::SetClipboardText("hello");
    ASSERT_TRUE(ui.click("paste_set_code"));
    ui.frame();
    EXPECT_EQ(app->status(), StatusLine::error("not a set code: it does not start with vortelin-set1:"));
    EXPECT_TRUE(ui.shows(kToDo));

    const ModSet host{.name = "Host", .game_version = "2021.4.12", .mods = {{"a", "0.5"}, {"staff", "1.0"}}};
    ImGui::SetClipboardText(set_code_text(host).c_str());
    ASSERT_TRUE(ui.click("paste_set_code"));
    ui.frame();
    const auto line = ui.item("Host: cannot be had: the server no longer serves v0.5 of Mod a (+1 more)");
    ASSERT_TRUE(line);
    EXPECT_EQ(line->colour, palette::kRed);
    EXPECT_TRUE(ui.shows("the server no longer serves v0.5 of Mod a"));
    EXPECT_TRUE(ui.shows("staff is not in your catalog"));
    EXPECT_FALSE(ui.item("get_ready")->enabled);
    ASSERT_TRUE(app->status());
    EXPECT_EQ(app->status()->kind, StatusKind::Error);
    ui.click("get_ready");
    finish_tasks(*app);
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(testing::read_whole_file(game / "BepInEx/vortelin-installed.json"), record_before);

    ASSERT_TRUE(ui.click("forget_pasted_set"));
    ui.frame();
    EXPECT_TRUE(ui.shows(kToDo));
    EXPECT_FALSE(ui.shows("forget_pasted_set"));
}

// The host copies what their folder runs; another player pastes it and Get ready would bring their
// folder to exactly that.
TEST_F(SetsTab, ACopiedCodeReachesAnotherPlayerAsTheHostsMods) {
    installed({{"a", "1.0"}, {"x", "3.0"}});
    auto host = make_app();
    std::string code;
    {
        UiHarness ui(*host);
        open_mods(*host, ui);
        ImGui::SetClipboardText("");
        ASSERT_TRUE(ui.click("copy_set_code"));
        ui.frame();
        code = ImGui::GetClipboardText();
    }
    ASSERT_TRUE(code.starts_with(kSetCodePrefix)) << code;
    const auto copied = parse_set_code(code);
    ASSERT_TRUE(copied) << copied.error();
    EXPECT_EQ(copied->mods, (std::vector<SetMod>{{"a", "1.0"}, {"x", "3.0"}}));
    EXPECT_EQ(copied->game_version, "2021.4.12");
    ASSERT_TRUE(host->status());
    EXPECT_EQ(host->status()->text, "Set code copied: ann's set");

    installed({{"b", "2.0"}});
    auto player = make_app();
    UiHarness ui(*player);
    open_mods(*player, ui);
    ImGui::SetClipboardText(code.c_str());
    ASSERT_TRUE(ui.click("paste_set_code"));
    ui.frame();
    EXPECT_TRUE(ui.shows("ann's set: 3 to do (2 to install, 1 not in the set)"));
    EXPECT_TRUE(ui.item("get_ready")->enabled);
    EXPECT_TRUE(ui.shows("Back to Friday night"));
}

// With more than one set published the player picks which one the card is about.
TEST_F(SetsTab, SeveralSetsArePickedFrom) {
    installed({{"a", "1.0"}});
    auto sunday = friday();
    sunday.name = "Sunday";
    sunday.mods = {{"a", "1.0"}};
    sets.push_back(sunday);
    auto app = make_app();
    UiHarness ui(*app);
    open_mods(*app, ui);
    ASSERT_TRUE(ui.item("set_choice_0"));
    EXPECT_EQ(ui.item("set_choice_0")->label, "Friday night");
    EXPECT_EQ(ui.item("set_choice_1")->label, "Sunday");
    EXPECT_TRUE(ui.shows("Friday night: 1 to do (1 to install)"));
    ASSERT_TRUE(ui.click("set_choice_1"));
    ui.frame();
    EXPECT_TRUE(ui.shows("Tonight: Sunday \u2014 ready"));
    EXPECT_FALSE(ui.shows("Friday night: 1 to do (1 to install)"));
}

TEST(WholeJobView, OneBarAcrossTheSteps) {
    struct Case {
        JobStage stage;
        unsigned package;
        unsigned packages;
        std::uint64_t done;
        std::uint64_t total;
        float fraction;
    };
    const Case cases[] = {
        {JobStage::Starting, 0, 3, 0, 0, 0.0f},
        {JobStage::Downloading, 1, 3, 0, 100, 0.0f},
        {JobStage::Downloading, 2, 3, 50, 100, 0.95f * 1.5f / 3.0f},
        {JobStage::Unpacking, 3, 3, 10, 10, 0.95f},
        {JobStage::Moving, 3, 3, 1, 2, 0.975f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.stage)) + " " + std::to_string(c.package));
        JobProgress progress;
        progress.stage = c.stage;
        progress.package = c.package;
        progress.packages = c.packages;
        progress.done = c.done;
        progress.total = c.total;
        progress.subject = "Mod b";
        const auto view = whole_job_view(progress, false);
        ASSERT_TRUE(view.fraction);
        EXPECT_NEAR(*view.fraction, c.fraction, 1e-4);
        EXPECT_TRUE(view.can_cancel);
    }
    // A step that says no more than one package is shown as the mod job would.
    JobProgress single;
    single.stage = JobStage::Downloading;
    single.done = 25;
    single.total = 100;
    EXPECT_NEAR(*whole_job_view(single, false).fraction, 0.25f, 1e-4);
}

}  // namespace
}  // namespace vortelin
