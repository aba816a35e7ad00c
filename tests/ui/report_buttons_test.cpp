// "Copy report" and "Open log folder" on both tabs: the report reaches the clipboard once its job
// has read the folders, and the file manager is asked to show the log.
#include <gtest/gtest.h>
#include <imgui.h>

#include <filesystem>
#include <optional>
#include <string>

#include "app/report_text.hpp"
#include "support/log.hpp"
#include "ui/ui_harness.hpp"

namespace vortelin {
namespace {

// Both tests drive a LauncherApp through a UiHarness over temporary folders: a click starts the
// work, finish_tasks lets it end, and one more frame runs before results are read. One app serves
// both tabs here, so whatever the first pass leaves is still there in the second.
TEST(ReportButtons, CopyReportPutsTheReportOnTheClipboardFromEitherTab) {
    TempFolder config;
    TempFolder game;
    {
        // The block ends the writer's life before the launcher opens on the same folder, and the
        // flush must succeed first, so the report has this line to find.
        LogWriter log(config.path());
        log.add("http", "GET http://127.0.0.1:47631/catalog?token=tokSecret1 -> 401, 0 bytes, 2 ms");
        ASSERT_TRUE(log.flush(std::chrono::seconds(10)));
    }
    LauncherApp app(fake_services(config.path()));
    app.folder().type_text(game.path().string());
    UiHarness ui(app);
    for (const auto tab : {Tab::Region, Tab::Mods}) {
        SCOPED_TRACE(static_cast<int>(tab));
        app.show_tab_for_test(tab);
        // Emptied on each pass, or the second tab could pass on the first tab's report.
        ImGui::SetClipboardText("");
        ui.frame();
        ASSERT_TRUE(ui.shows("Copy report"));
        ASSERT_TRUE(ui.shows("Open log folder"));
        ASSERT_TRUE(ui.click("Copy report"));
        finish_tasks(app);
        ui.frame();
        const std::string copied = ImGui::GetClipboardText();
        EXPECT_TRUE(copied.starts_with("Vortelin Launcher report\n")) << copied;
        EXPECT_LE(copied.size(), kReportLimit);
        // Only the token's value is masked; the path and the 401 stay readable.
        EXPECT_NE(copied.find("/catalog?token=*** -> 401"), std::string::npos) << copied;
        EXPECT_EQ(copied.find("tokSecret1"), std::string::npos);
        ASSERT_TRUE(app.status());
        EXPECT_EQ(app.status()->text, "Report copied: paste it where the community asks for it");
    }
}

TEST(ReportButtons, OpenLogFolderShowsTheLogOrSaysWhyNot) {
    TempFolder config;
    auto services = fake_services(config.path());
    std::optional<std::filesystem::path> shown;
    bool refuse = false;
    // Captured by reference, so flipping refuse later changes the answer without a new app.
    services.show_file = [&](const std::filesystem::path& file) -> Outcome<void> {
        shown = file;
        if (refuse) return Failure("no file manager answered");
        return {};
    };
    LauncherApp app(std::move(services));
    UiHarness ui(app);
    ui.frame();
    ASSERT_TRUE(ui.click("Open log folder"));
    finish_tasks(app);
    ui.frame();
    // An empty optional equals no path, so this also proves the call happened.
    EXPECT_EQ(shown, config.path() / kLogFileName);
    EXPECT_FALSE(app.status());

    refuse = true;
    ASSERT_TRUE(ui.click("Open log folder"));
    finish_tasks(app);
    ui.frame();
    ASSERT_TRUE(app.status());
    EXPECT_EQ(app.status()->text, "could not open the log folder: no file manager answered");
}

}  // namespace
}  // namespace vortelin
