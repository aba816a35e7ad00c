// Nothing important below the fold: in every state of the Region tab the main button, "Play",
// "Check game" and the status line are inside the window, and long texts stay inside its width.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "support/game_files.hpp"
#include "ui/tabs.hpp"
#include "ui/ui_harness.hpp"
#include "ui/widgets.hpp"

namespace vortelin {
namespace {

// Draws the launcher's tab through a UiHarness and compares the rectangles of the drawn items with
// fixed limits and with the height functions in ui. A test puts its replacement jobs into the fake
// services, moves those into a LauncherApp, brings the app to a state, draws a frame and looks
// items up by id or by their text. HeldJobs keeps the downloads running while frames are drawn, so
// progress can be measured without a race. It is released before the last finish_tasks, because a
// held job does not return until then.
constexpr float kWindowWidth = 760.0f;
// The panel's inner margin below: the tab ends there, or it would scroll.
constexpr float kPanelBottom = 520.0f - 18.0f;

// Jobs that show their progress until the test lets them end.
class HeldJobs {
  public:
    // Replaces the two download jobs with ones that touch no network. Both lambdas capture this,
    // so the HeldJobs object has to outlive the app that runs them; the tests declare it before
    // the app, which is therefore destroyed first. Call it before the services are moved into the
    // app.
    void install(Services& services) {
        services.jobs.download_release = [this](LauncherRelease, std::filesystem::path,
                                                JobControl& control) -> Outcome<std::string> {
            control.begin(JobStage::Downloading, "Vortelin-Launcher-1.5.0.exe", 2'000'000);
            // 500,000 of the 2,000,000 given to begin, a quarter, is reported before the wait, so
            // the held download stands at a partial value.
            control.advance(500'000);
            hold();
            return Failure("ended by the test");
        };
        services.jobs.fetch_plugins = [this](std::filesystem::path, std::string,
                                             JobControl& control) -> Outcome<PluginDownload> {
            control.begin(JobStage::Downloading, "VortelinRegions.dll", 2'000'000);
            hold();
            return Failure("ended by the test");
        };
    }
    // One way: nothing sets the flag back, so a job started after this returns without waiting. A
    // test that needs held jobs again takes a new HeldJobs.
    void release() { released_ = true; }

  private:
    void hold() const {
        while (!released_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Atomic because the test's thread sets it while a job polls it from another thread.
    std::atomic<bool> released_{false};
};

// The fullest Region tab: the update card in download, the launch option of a Steam copy on Linux
// beside its state, and a long status. The banner gives up the height they take.
TEST(RegionLayout, TheLaunchOptionLineFitsWithEverythingElse) {
    TempFolder config;
    TempFolder game;
    testing::write_game(game);
    // With this file in place the folder checks as RegionInstalled, which the launch option line
    // needs besides a Steam copy.
    game.write("BepInEx/config/daemon.unify.cfg",
               "Name = Vortelin 2021.4.12\nIP = 127.0.0.1\nPort = 22030\n");
    HeldJobs held;
    auto services = fake_services(config.path());
    held.install(services);
    // Reports the test's own folder as a Steam copy, so the path typed below matches a found game.
    services.jobs.find_games = [folder = game.path().string()] {
        return std::vector<FoundGame>{{folder, GameSource::Steam}};
    };
    LauncherApp app(std::move(services));
    // Lets the search for games end first, so the check below already knows the copy is Steam's.
    finish_tasks(app);
    UiHarness ui(app);
    app.folder().type_text(game.path().string());
    app.folder().check_game_folder();
    app.update().on_release_checked(std::optional<LauncherRelease>(LauncherRelease{"1.5.0", "f.exe", ""}));
    // Starts the held download from the offer made on the line before; without that offer there is
    // no release to fetch.
    app.update().press_update();
    // 150 characters without a space leave no word break to wrap at. The same string finds the
    // drawn item below.
    app.set_status_for_test(StatusLine::error(std::string(150, 'x')));
    ui.frame();
    for (const auto* id : {"region_main", "play", "check_game", "copy_launch_option"}) {
        const auto item = ui.item(id);
        ASSERT_TRUE(item) << id;
        EXPECT_LE(item->max.y, kPanelBottom) << id;
        // The right edge may reach 760 - 22 = 738 at most.
        EXPECT_LE(item->max.x, kWindowWidth - 22.0f) << id;
    }
    const auto status = ui.item(std::string(150, 'x'));
    ASSERT_TRUE(status);
    EXPECT_LE(status->max.y, kPanelBottom);
    // Whole, not cut: the option is what the player pastes.
    const auto option = ui.item(R"(WINEDLLOVERRIDES="winhttp=n,b" %command%)");
    ASSERT_TRUE(option);
    // Compares the drawn width with the measured width of the same text at size 12; a shortened
    // text would come out narrower.
    EXPECT_NEAR(option->max.x - option->min.x,
                ui::label_size(R"(WINEDLLOVERRIDES="winhttp=n,b" %command%)", 12.0f).x, 1.0f);
    const auto folder_card = ui.item("card:region_folder_card");
    ASSERT_TRUE(folder_card);
    EXPECT_NEAR(folder_card->max.y - folder_card->min.y,
                ui::folder_card_height(app, ui::FolderVariant::Region), 1.5f);
    held.release();
    finish_tasks(app);
}

// The plugins' progress takes the room the status lines have: nothing above it moves when it comes
// or goes. Without it a status and Play's reason both show.
TEST(RegionLayout, NothingMovesWhileThePluginsDownloadAndPlaysReasonStaysBesideAStatus) {
    TempFolder config;
    TempFolder game;
    testing::write_game(game);
    game.write("BepInEx/plugins/x.txt", "");
    HeldJobs held;
    auto services = fake_services(config.path());
    held.install(services);
    LauncherApp app(std::move(services));
    finish_tasks(app);
    UiHarness ui(app);
    app.folder().type_text(game.path().string());
    app.folder().check_game_folder();
    app.set_status_for_test(StatusLine::ok("Region installed"));
    ui.frame();
    const auto before = ui.item("region_main");
    ASSERT_TRUE(before);
    ASSERT_TRUE(ui.item("Region installed"));
    // The reason is read from the app, so the test does not depend on its wording, only on the
    // "Play: " prefix.
    const auto reason = ui.item("Play: " + app.folder().play_decision().reason);
    ASSERT_TRUE(reason) << "Play's reason beside the status";
    EXPECT_GT(reason->min.y, ui.item("Region installed")->max.y);
    EXPECT_LE(reason->max.y, kPanelBottom);

    app.folder().press_region_main_button(GameCheck::ReadyToInstall);
    ui.frame();
    ASSERT_TRUE(ui.item("progress:plugins"));
    // Compared exactly, without a tolerance: a shift of one pixel is already a failure.
    EXPECT_EQ(ui.item("region_main")->min.y, before->min.y);
    held.release();
    finish_tasks(app);
    ui.frame();
    EXPECT_EQ(ui.item("region_main")->min.y, before->min.y);
}

// Goes through 4 cards x 3 numbers of copies x 3 lower areas = 36 states. Each round builds its
// own folders, jobs and app, so no state carries over to the next.
TEST(RegionLayout, MainButtonsAndStatusStayInTheWindowInEveryState) {
    // HandOff: the saved update with its start button, its text wrapped to two lines.
    enum class Card { None, Offered, Downloading, HandOff };
    enum class Below { Nothing, LongStatus, PluginProgress };
    const std::string long_status =
        "could not download Example Mod: "
        "http://127.0.0.1:47631/download/example-mod-with-a-long-name?token=***: "
        "Network Error: the server stopped sending (nothing for 30 s)";
    for (const auto card : {Card::None, Card::Offered, Card::Downloading, Card::HandOff}) {
        for (const int copies : {0, 1, 2}) {
            for (const auto below : {Below::Nothing, Below::LongStatus, Below::PluginProgress}) {
                SCOPED_TRACE("card " + std::to_string(static_cast<int>(card)) + ", copies " +
                             std::to_string(copies) + ", below " + std::to_string(static_cast<int>(below)));
                TempFolder config;
                TempFolder game;
                testing::write_game(game);
                game.write("BepInEx/plugins/x.txt", "");
                HeldJobs held;
                auto services = fake_services(config.path());
                held.install(services);
                services.windows = card == Card::HandOff;
                LauncherApp app(std::move(services));
                finish_tasks(app);  // the search for copies of the game finds none here
                UiHarness ui(app);
                app.folder().type_text(game.path().string());
                app.folder().check_game_folder();
                // Comes after the check, which finds the game version the plugin download asks
                // for, and before the copies step below, which moves to a folder without the game.
                if (below == Below::PluginProgress)
                    app.folder().press_region_main_button(GameCheck::ReadyToInstall);
                if (card != Card::None)
                    app.update().on_release_checked(
                        std::optional<LauncherRelease>(LauncherRelease{"1.5.0", "f.exe", ""}));
                if (card == Card::Downloading) app.update().press_update();
                if (card == Card::HandOff) {
                    // HandOff also got the offer above. This empty answer replaces it before the
                    // saved update is set.
                    app.update().on_release_checked(std::optional<LauncherRelease>());
                    app.update().set_saved_update_for_test(
                        SavedUpdate{"1.5.0",
                                    "C:/Users/Player With A Long Name/Games/Vortelin "
                                    "Launcher/Vortelin-Launcher-1.5.0.exe"});
                }
                if (copies > 0) {
                    FoundGames found;
                    for (int i = 0; i < copies; ++i) {
                        found.games.push_back(
                            {"/home/player/.local/share/Steam/steamapps/common/Among Us " + std::to_string(i),
                             i == 0 ? GameSource::Steam : GameSource::Epic});
                        // One identity is added per game, so the two lists keep the same length
                        // and order.
                        found.identities.push_back("");
                    }
                    app.folder().set_found_games_for_test(found);
                    // Found copies are offered when the chosen folder has no game, so the text
                    // moves to a subfolder that was not created. The assertion below confirms that
                    // state before anything is measured.
                    app.folder().type_text((game / "elsewhere").string());
                    app.folder().check_game_folder();
                    ASSERT_EQ(app.folder().last_check(), GameCheck::ExeMissing);
                }
                // Set after the steps above, so that none of them can replace it before the frame
                // is drawn.
                if (below == Below::LongStatus) app.set_status_for_test(StatusLine::error(long_status));
                ui.frame();

                for (const auto* id : {"region_main", "play", "check_game"}) {
                    const auto item = ui.item(id);
                    ASSERT_TRUE(item) << id;
                    EXPECT_LE(item->max.y, kPanelBottom) << id;
                    EXPECT_LE(item->max.x, kWindowWidth) << id;
                }
                // The item expected lowest in this state, by id for the progress and by its text
                // for the status. Null means there is none to measure.
                const char* last = below == Below::PluginProgress ? "progress:plugins"
                                   : below == Below::LongStatus   ? long_status.c_str()
                                                                  : nullptr;
                if (last) {
                    const auto item = ui.item(last);
                    ASSERT_TRUE(item);
                    EXPECT_LE(item->max.y, kPanelBottom);
                    EXPECT_LE(item->max.x, kWindowWidth - 22.0f);
                }
                // With 2 copies this looks for region_found_0 and region_found_1; with 0 it does
                // nothing.
                for (int i = 0; i < copies; ++i) {
                    const auto offer = ui.item("region_found_" + std::to_string(i));
                    ASSERT_TRUE(offer);
                    EXPECT_LE(offer->max.x, kWindowWidth - 22.0f);
                }
                // The heights the banner makes room for are the ones drawn.
                const auto folder_card = ui.item("card:region_folder_card");
                ASSERT_TRUE(folder_card);
                // (ImGui places items on whole pixels: a little less than the sum of the parts.)
                EXPECT_NEAR(folder_card->max.y - folder_card->min.y,
                            ui::folder_card_height(app, ui::FolderVariant::Region), 1.5f);
                if (card != Card::None) {
                    const auto update = ui.item("card:update_card");
                    ASSERT_TRUE(update);
                    // The card's height depends on its width, since its text wraps, so the drawn
                    // width is passed in.
                    EXPECT_NEAR(update->max.y - update->min.y,
                                ui::update_card_height(app, update->max.x - update->min.x), 1.5f);
                }
                held.release();
                finish_tasks(app);
            }
        }
    }
}

}  // namespace
}  // namespace vortelin
