// What Play and "Open folder" say once the system has answered.
#include <gtest/gtest.h>

#include "app/launcher_app.hpp"
#include "support/fake_services.hpp"
#include "support/temp_folder.hpp"

namespace vortelin {
namespace {

using testing::fake_services;
using testing::finish_tasks;
using testing::TempFolder;

// The file manager's refusal is the status, naming the copy's folder; an answer that took it says
// nothing.
TEST(OpenFolder, TheFileManagersRefusalIsTheStatus) {
    // Both answers go through the same steps with a fresh launcher, so the status of one round
    // cannot carry over into the next.
    for (const bool refused : {true, false}) {
        SCOPED_TRACE(refused);
        TempFolder config;
        auto services = fake_services(config.path());
        // Declared before app because the fake service writes to it by reference and has to find
        // it alive for as long as the launcher holds the callback.
        std::filesystem::path shown;
        services.show_file = [&](const std::filesystem::path& file) -> Outcome<void> {
            shown = file;
            if (refused) return Failure("xdg-open: no method available for opening '/games/copy'");
            return {};
        };
        LauncherApp app(std::move(services));
        const CatalogMod mod{.id = "m", .name = "Mod", .version = "1", .game_versions = {"2021.3.5"}};
        app.account().set_catalog_games_for_test({CatalogGame{"2021.3.5", "games/2021.3.5.zip", ""}});
        InstalledMods installed;
        installed.copies = {{"m", GameCopy{"/games/copy", "2021.3.5-Mod-1", GameCheck::ReadyToInstall}}};
        app.mods().press_open_copy(mod, installed);
        finish_tasks(app);
        // The callback gets the game's executable inside the copy, here /games/copy/Among Us.exe,
        // while the error text names the copy as 2021.3.5-Mod-1; the path in that text comes from
        // the service's own refusal.
        EXPECT_EQ(shown, std::filesystem::path("/games/copy") / "Among Us.exe");
        if (refused) {
            EXPECT_EQ(app.status(),
                      StatusLine::error("could not open the folder 2021.3.5-Mod-1: xdg-open: no "
                                        "method available for opening '/games/copy'"));
        } else {
            EXPECT_FALSE(app.status());
        }
    }
}

}  // namespace
}  // namespace vortelin
