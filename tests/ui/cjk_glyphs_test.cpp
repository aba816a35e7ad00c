// Names and folders in CJK scripts: the system's CJK font is merged in for the characters drawn.
#include <gtest/gtest.h>
#include <imgui.h>

#include "platform/os.hpp"
#include "ui/fonts.hpp"
#include "ui/ui_harness.hpp"

namespace vortelin {
namespace {

bool drawable(ImWchar code) {
    for (const float size : {10.5f, 13.5f, 24.0f}) {
        if (!ui::font(size)->FindGlyphNoFallback(code)) return false;
    }
    return ui::mono_font()->FindGlyphNoFallback(code) != nullptr;
}

TEST(CjkGlyphs, AFolderInChineseOrKoreanIsDrawnWithTheSystemsFont) {
    if (platform::cjk_font_files().empty()) GTEST_SKIP() << "no CJK font on this system (fonts-noto-cjk)";
    TempFolder config;
    LauncherApp app(fake_services(config.path()));
    UiHarness ui(app);
    // ASCII and the launcher's own marks ask for nothing.
    ui.frame();
    EXPECT_FALSE(ui::more_glyphs_wanted());

    app.folder().type_text(
        "C:\\Users\\Zo\u00EB J\u00FCrgen-\u738B\\\uB2E4\uC6B4\uB85C\uB4DC");  // 王, 다운로드
    ui.frame();
    ASSERT_TRUE(ui::more_glyphs_wanted());
    EXPECT_FALSE(drawable(0x738B));
    ui::load_fonts();  // what the window does between frames
    EXPECT_FALSE(ui::more_glyphs_wanted());
    for (const ImWchar code : {0x738B, 0xB2E4, 0xC6B4, 0xB85C, 0xB4DC}) {
        SCOPED_TRACE(code);
        EXPECT_TRUE(drawable(code));
    }
    // Only the characters in use: another ideograph is not in the atlas.
    EXPECT_FALSE(drawable(0x4E2D));  // 中
    EXPECT_TRUE(drawable(0x00EB));   // and the Latin letters stay the embedded font's
    ui.frame();
    EXPECT_FALSE(ui::more_glyphs_wanted());
    finish_tasks(app);
}

}  // namespace
}  // namespace vortelin
