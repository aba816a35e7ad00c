// The click guard: which presses and clicks a button takes.
#include "app/click_guard.hpp"

#include <gtest/gtest.h>

namespace vortelin {
namespace {

// A first click on "main" reading "Install region" at (10, 10) and time 1; then a second press.
TEST(ClickGuard, TheSecondClickOfADoubleClickGoesOnlyToWhatTheFirstClicked) {
    struct Case {
        const char* what;
        const char* id;
        const char* meaning;
        double at;
        ClickGuard::Point where;
        bool taken;
    };
    const Case cases[] = {
        {"same button, same text: a double click on it", "main", "Install region", 1.2, {10, 10}, true},
        {"its text changed", "main", "Remove region", 1.2, {10, 10}, false},
        {"another button came to the place", "cancel", "Cancel", 1.2, {12, 11}, false},
        {"its text changed, half a second later", "main", "Remove region", 1.5, {10, 10}, true},
        {"its text changed, pressed elsewhere on it", "main", "Remove region", 1.2, {30, 10}, true},
        {"a clock that went back (another window's)", "main", "Remove region", 0.5, {10, 10}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ClickGuard guard;
        ASSERT_TRUE(guard.press("main", "Install region", 0.9, {10, 10}));
        ASSERT_TRUE(guard.click("main", "Install region", 1.0, {10, 10}));
        const bool pressed = guard.press(c.id, c.meaning, c.at, c.where);
        EXPECT_EQ(pressed, c.taken);
        EXPECT_EQ(pressed && guard.click(c.id, c.meaning, c.at + 0.05, c.where), c.taken);
    }
}

TEST(ClickGuard, APressHeldWhileTheButtonChangedIsNoClick) {
    ClickGuard guard;
    ASSERT_TRUE(guard.press("mod_button_0", "Install", 1.0, {5, 5}));
    EXPECT_FALSE(guard.click("mod_button_0", "Remove", 2.0, {5, 5}));
    // Released and pressed again after the change: a click.
    ASSERT_TRUE(guard.press("mod_button_0", "Remove", 3.0, {5, 5}));
    EXPECT_TRUE(guard.click("mod_button_0", "Remove", 3.1, {5, 5}));
    // A click that no press on this button began is none either.
    EXPECT_FALSE(guard.click("mod_button_0", "Remove", 4.0, {5, 5}));
}

// The third click of a triple click is refused too while the text is not the first one's.
TEST(ClickGuard, ARefusedPressDoesNotCountAsAClick) {
    ClickGuard guard;
    ASSERT_TRUE(guard.press("main", "Install region", 1.0, {10, 10}));
    ASSERT_TRUE(guard.click("main", "Install region", 1.05, {10, 10}));
    EXPECT_FALSE(guard.press("main", "Remove region", 1.15, {10, 10}));
    EXPECT_FALSE(guard.click("main", "Remove region", 1.2, {10, 10}));
    EXPECT_FALSE(guard.press("main", "Remove region", 1.3, {10, 10}));
}

}  // namespace
}  // namespace vortelin
