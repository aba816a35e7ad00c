#include "ui/ui_harness.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <cfloat>

#include "ui/fonts.hpp"
#include "ui/keyboard_focus.hpp"
#include "ui/widgets.hpp"

namespace vortelin::testing {

UiHarness::UiHarness(LauncherApp& app) : app_(app) {
    ImGui::CreateContext();
    auto& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.DisplaySize = {760.0f, 520.0f};
    ui::load_fonts();
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    io.MousePos = {-FLT_MAX, -FLT_MAX};
    // Each of ImGui's named keys on its own index, as a backend would map them.
    for (int key = 0; key < ImGuiKey_COUNT; ++key) io.KeyMap[key] = key;
    ui::KeyboardFocus::current() = {};
    ui::click_guard() = {};

    // As the window does: the app decides when the window may go.
    environment_.window.close = [this] {
        ++close_requests;
        app_.request_close();
    };
    environment_.window.minimise = [this] { ++minimise_requests; };
    environment_.make_texture = [](const RgbaImage& image) {
        return TextureHandle{1, image.width, image.height};
    };
}

UiHarness::~UiHarness() {
    ImGui::DestroyContext();
}

void UiHarness::frame(double step) {
    frame(step, step);
}

void UiHarness::frame(double step, double imgui_step) {
    now += step;
    // ImGui needs time to pass between frames even when the test holds the clock still.
    auto& io = ImGui::GetIO();
    io.DeltaTime = static_cast<float>(imgui_step > 0 ? imgui_step : 1.0 / 60.0);
    environment_.now = now;
    app_.tick(now);
    ImGui::NewFrame();
    update_frame(app_, environment_);
    ImGui::Render();
}

void UiHarness::frame_at(double time) {
    now = time;
    frame(0.0);
}

void UiHarness::hover(std::string_view label) {
    frame();
    const auto found = item(label);
    if (!found) {
        ADD_FAILURE() << "nothing labelled \"" << label << "\" was drawn";
        return;
    }
    ImGui::GetIO().MousePos = {(found->min.x + found->max.x) * 0.5f, (found->min.y + found->max.y) * 0.5f};
    frame();
}

bool UiHarness::click(std::string_view label) {
    // A test's clicks are a person's single clicks: ImGui's clock (not the app's) moves on past a
    // double click's time before each.
    frame(1.0 / 60.0, 1.0);
    return press_and_release(label);
}

bool UiHarness::double_click(std::string_view label, const std::function<void()>& between) {
    frame(1.0 / 60.0, 1.0);
    if (!press_and_release(label)) return false;
    if (between) between();
    auto& io = ImGui::GetIO();
    io.MouseDown[0] = true;
    frame();
    io.MouseDown[0] = false;
    frame();
    return true;
}

bool UiHarness::mouse_down(std::string_view label) {
    frame(1.0 / 60.0, 1.0);
    if (!point_at(label)) return false;
    ImGui::GetIO().MouseDown[0] = true;
    frame();
    return true;
}

void UiHarness::mouse_up() {
    ImGui::GetIO().MouseDown[0] = false;
    frame();
}

bool UiHarness::point_at(std::string_view label) {
    const auto found = item(label);
    if (!found) {
        ADD_FAILURE() << "nothing labelled \"" << label << "\" was drawn";
        return false;
    }
    ImGui::GetIO().MousePos = {(found->min.x + found->max.x) * 0.5f, (found->min.y + found->max.y) * 0.5f};
    frame();
    return true;
}

bool UiHarness::press_and_release(std::string_view label) {
    if (!point_at(label)) return false;
    auto& io = ImGui::GetIO();
    io.MouseDown[0] = true;
    frame();
    io.MouseDown[0] = false;
    frame();  // a button reports its click on the frame the mouse is released
    return true;
}

bool UiHarness::click_to_append(std::string_view label) {
    if (!click(label)) return false;
    press(ImGuiKey_End);
    return true;
}

void UiHarness::move_mouse_away() {
    ImGui::GetIO().MousePos = {-FLT_MAX, -FLT_MAX};
    frame();
}

void UiHarness::tab(int steps) {
    environment_.tab_steps = steps;
    frame();
    environment_.tab_steps = 0;
}

void UiHarness::press(ImGuiKey key) {
    auto& io = ImGui::GetIO();
    io.KeysDown[io.KeyMap[key]] = true;
    frame();
    io.KeysDown[io.KeyMap[key]] = false;
    frame();
}

std::optional<ui::DrawnItem> UiHarness::focused() const {
    const auto ring = ui::KeyboardFocus::current().ring();
    if (!ring) return std::nullopt;
    for (const auto& item : drawn().items()) {
        if (item.clickable && item.min.x == ring->first.x && item.min.y == ring->first.y &&
            item.max.x == ring->second.x && item.max.y == ring->second.y) {
            return item;
        }
    }
    return std::nullopt;
}

void UiHarness::type(std::string_view text) {
    ImGui::GetIO().AddInputCharactersUTF8(std::string(text).c_str());
    frame();
}

}  // namespace vortelin::testing
