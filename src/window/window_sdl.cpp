// The one file that drives SDL and OpenGL: window, GL context, ImGui backends, texture upload,
// the hit-test that lets the system move the window, the display's scale, and the frame loop, which
// hands ImGui the keys as KeyboardInput says and waits as the frame pacer says.
#include "window/window_sdl.hpp"

#include <SDL.h>
#include <SDL_opengl.h>
#include <imgui.h>
#include <imgui_impl_sdl.h>

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <future>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/display_scale.hpp"
#include "app/frame_pacer.hpp"
#include "assets/hero_image.hpp"
#include "platform/os.hpp"
#include "platform/system_name.hpp"
#include "platform/utf8_path.hpp"
#include "support/build_info.hpp"
#include "support/log.hpp"
#include "ui/fonts.hpp"
#include "ui/frame.hpp"
#include "ui/title_bar.hpp"
#include "window/display_dpi.hpp"
#include "window/folder_picker.hpp"
#include "window/gl_renderer.hpp"
#include "window/keyboard_input.hpp"
#include "window/window_icon.hpp"

namespace vortelin {
namespace {

// The window cannot be had. A Windows program of the GUI kind has no standard error that anybody
// reads: there the reason also comes in a message box.
int fail(const std::string& reason) {
    std::fprintf(stderr, "Error: %s\n", reason.c_str());
    if constexpr (platform::kWindows) {
        const std::string text = "The launcher cannot open its window: " + reason;
        SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "Vortelin Launcher", text.c_str(), nullptr);
    }
    return 1;
}

// How SDL's window units and the screen's pixels stand to the layout's points. ImGui lays out and
// hit-tests in points, SDL speaks window units, the renderer fills pixels. On Windows and X11 a
// window unit is a pixel, and the display's scale is applied here; where the system scales windows
// itself (Wayland) the units are points and only the pixels differ.
struct Scale {
    float units_per_point = 1.0f;
    float pixels_per_unit = 1.0f;
    float raster() const { return units_per_point * pixels_per_unit; }
};

// The backend fills ImGui's display and mouse in window units; ImGui wants points.
void to_points(ImGuiIO& io, float units_per_point) {
    if (units_per_point == 1.0f) return;
    // While minimised the size is 0 and the backend keeps the last frame's (already scaled) factor.
    if (io.DisplaySize.x > 0 && io.DisplaySize.y > 0) {
        io.DisplaySize = {io.DisplaySize.x / units_per_point, io.DisplaySize.y / units_per_point};
        io.DisplayFramebufferScale = {io.DisplayFramebufferScale.x * units_per_point,
                                      io.DisplayFramebufferScale.y * units_per_point};
    }
    if (io.MousePos.x > -FLT_MAX && io.MousePos.y > -FLT_MAX) {
        io.MousePos = {io.MousePos.x / units_per_point, io.MousePos.y / units_per_point};
    }
}

// A fixed-size window of this size: the limits are lifted first, or the old ones would hold it.
void fix_window_size(SDL_Window* window, PixelSize size) {
    SDL_SetWindowMinimumSize(window, 1, 1);
    SDL_SetWindowMaximumSize(window, 16384, 16384);
    SDL_SetWindowSize(window, size.width, size.height);
    SDL_SetWindowMinimumSize(window, size.width, size.height);
    SDL_SetWindowMaximumSize(window, size.width, size.height);
}

// The usable area (without the taskbar) of the display the window is on, or would open on.
std::optional<PixelSize> usable_area(SDL_Window* window) {
    const int display = window ? std::max(0, SDL_GetWindowDisplayIndex(window)) : 0;
    SDL_Rect area;
    if (SDL_GetDisplayUsableBounds(display, &area) != 0) return std::nullopt;
    return PixelSize{area.w, area.h};
}

struct WindowDeleter {
    void operator()(SDL_Window* window) const { SDL_DestroyWindow(window); }
};

// The scale of the display a centred window opens on, asked through a hidden window that is never
// shown.
DisplayScale probe_display() {
    std::unique_ptr<SDL_Window, WindowDeleter> probe(
        SDL_CreateWindow("", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kWindowPointsWidth,
                         kWindowPointsHeight, SDL_WINDOW_BORDERLESS | SDL_WINDOW_HIDDEN));
    if (!probe) return display_scale(kPointsDpi, usable_area(nullptr));
    return display_scale(platform::display_dpi(probe.get()).value_or(kPointsDpi), usable_area(probe.get()));
}

SDL_HitTestResult hit_test(SDL_Window* window, const SDL_Point* point, void* data) {
    const float units = static_cast<const Scale*>(data)->units_per_point;
    int width = 0, height = 0;
    SDL_GetWindowSize(window, &width, &height);
    return in_title_drag_area(static_cast<float>(point->x) / units, static_cast<float>(point->y) / units,
                              static_cast<float>(width) / units)
               ? SDL_HITTEST_DRAGGABLE
               : SDL_HITTEST_NORMAL;
}

TextureHandle upload_texture(const RgbaImage& image) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, static_cast<GLsizei>(image.width),
                 static_cast<GLsizei>(image.height), 0, GL_RGBA, GL_UNSIGNED_BYTE, image.pixels.data());
    return {texture, image.width, image.height};
}

// The pointer position as the window's own motion events report it. SDL's global mouse state, which
// the ImGui backend reads, can lag behind on X11 when the pointer is warped rather than moved.
class PointerTracker {
  public:
    void track(const SDL_Event& event) {
        if (event.type == SDL_MOUSEMOTION) {
            position_ = ImVec2(static_cast<float>(event.motion.x), static_cast<float>(event.motion.y));
        } else if (event.type == SDL_MOUSEBUTTONDOWN || event.type == SDL_MOUSEBUTTONUP) {
            position_ = ImVec2(static_cast<float>(event.button.x), static_cast<float>(event.button.y));
        } else if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_LEAVE) {
            position_.reset();
        }
    }
    // Until the pointer has come into the window (or after it left) nothing is under it: the backend
    // would take where it was at the start, and draw that item hovered.
    void apply(ImGuiIO& io) const {
        if (ImGui::IsAnyMouseDown()) return;
        io.MousePos = position_ ? *position_ : ImVec2(-FLT_MAX, -FLT_MAX);
    }

  private:
    std::optional<ImVec2> position_;
};

// Lets workers wake the frame loop: one pending SDL event is enough, however often they call.
class Waker {
  public:
    Waker() : type_(SDL_RegisterEvents(1)) {}
    void wake() {
        if (type_ == static_cast<Uint32>(-1) || !alive_.load() || pending_.exchange(true)) return;
        SDL_Event event{};
        event.type = type_;
        if (SDL_PushEvent(&event) != 1) pending_ = false;
    }
    bool is_wake(const SDL_Event& event) const { return event.type == type_; }
    void taken() { pending_ = false; }
    // Workers may outlive the window: after this their calls do nothing.
    void stop() { alive_ = false; }

  private:
    Uint32 type_;
    std::atomic<bool> pending_{false};
    std::atomic<bool> alive_{true};
};

struct SdlSession {
    ~SdlSession() { SDL_Quit(); }
};

}  // namespace

int run_launcher_window(platform::SingleInstance* instance, bool finishing_update) {
    // What the first frame needs besides the window is prepared at once on other threads, while the
    // system opens the window: the banner picture, and once the display's scale is known the fonts
    // of the launcher's own texts, rasterised for it.
    auto banner = std::async(std::launch::async, [] { return decode_png(hero_png()); });

    // The manifest makes the .exe per-monitor DPI aware; should a system not read it, SDL asks.
    SDL_SetHint(SDL_HINT_WINDOWS_DPI_AWARENESS, "permonitorv2");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_TIMER) != 0) return fail(SDL_GetError());
    SdlSession sdl;
    // Without a display SDL falls back to drivers that draw nowhere; a window nobody can see is no
    // window. Only someone who asks for such a driver by name gets one.
    const std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
    const char* requested = SDL_getenv("SDL_VIDEODRIVER");
    if ((driver == "offscreen" || driver == "dummy") && !(requested && driver == requested)) {
        return fail("no display available to open the window on");
    }

    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");

    // The DPI of the display is asked through a hidden window of its own, so that the launcher's
    // window opens at its final size (760 x 520 points in pixels for that scale, fewer pixels a
    // point should that not fit on the display) and the system never moves or resizes it before it
    // is shown. SDL 2.26 on X11 takes a configure event that the X server sent before the window
    // manager framed the window as if it came after: it then believes the window is at twice its
    // place, and the backend's pointer while a button is held (global position minus the window's)
    // misses every button. The fonts for the scale are rasterised meanwhile.
    const auto display = probe_display();
    const float first_raster = display.pixels_per_point;
    auto first_fonts = std::async(std::launch::async, [first_raster] {
        return ui::build_font_atlas(ui::Glyphs::FirstFrame, first_raster);
    });
    Scale scale{display.pixels_per_point, 1.0f};
    log_line("start", "Vortelin Launcher " + std::string(kRunningVersion) + ", " + platform::system_name() +
                          ", display scale " +
                          std::to_string(std::lround(display.pixels_per_point * 100.0f)) + "%");
    std::unique_ptr<SDL_Window, WindowDeleter> window(SDL_CreateWindow(
        "Vortelin Launcher", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, display.window.width,
        display.window.height,
        SDL_WINDOW_OPENGL | SDL_WINDOW_BORDERLESS | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN));
    if (!window) return fail(SDL_GetError());
    SDL_SetWindowResizable(window.get(), SDL_FALSE);
    SDL_SetWindowHitTest(window.get(), hit_test, &scale);
    platform::set_window_icon(window.get());
    platform::DpiWatch dpi_watch(window.get(), SDL_RegisterEvents(1));
    SDL_ShowWindow(window.get());

    std::string no_gl, no_gl3;
    auto gl = GlRenderer::create(window.get(), no_gl, no_gl3);
    if (!gl) return fail(no_gl);
    if (gl->backend() == GlRenderer::Backend::OpenGl2) {
        std::fprintf(stderr, "Note: no OpenGL 3.0 here (%s); drawing with OpenGL 2\n", no_gl3.c_str());
    }
    SDL_GL_MakeCurrent(window.get(), gl->context());
    SDL_GL_SetSwapInterval(1);
    {
        int units = 0, pixels = 0, unused = 0;
        SDL_GetWindowSize(window.get(), &units, &unused);
        SDL_GL_GetDrawableSize(window.get(), &pixels, &unused);
        if (units > 0 && pixels > 0)
            scale.pixels_per_unit = static_cast<float>(pixels) / static_cast<float>(units);
    }

    // The atlas is built before the context exists (see build_font_atlas); one for another scale
    // (a display too small for its DPI's, or one that scales windows itself) is built again.
    auto fonts = first_fonts.get();
    if (scale.raster() != first_raster) fonts = ui::build_font_atlas(ui::Glyphs::FirstFrame, scale.raster());
    IMGUI_CHECKVERSION();
    ImGui::CreateContext(fonts.get());
    auto& io = ImGui::GetIO();
    io.IniFilename = nullptr;  // nothing of the window is remembered between runs
    io.LogFilename = nullptr;
    ui::use_font_atlas(*fonts);
    bool all_glyphs = false;
    ImGui_ImplSDL2_InitForOpenGL(window.get(), gl->context());
    gl->init();

    auto waker = std::make_shared<Waker>();
    auto services = real_services();
    services.pick_folder = [](std::optional<std::filesystem::path> start) {
        return platform::pick_folder(start);
    };
    services.wake = [waker] { waker->wake(); };
    if (instance) {
        // The new version must not find this one still running and hand over to it.
        services.start_update = [instance](const std::filesystem::path& program,
                                           const std::vector<std::string>& arguments) {
            instance->release();
            return platform::start_watched(utf8_from_path(program), arguments);
        };
        services.reclaim_instance = [instance] {
            if (!instance->reclaim()) log_line("update", "another launcher holds the settings folder now");
        };
    }
    services.finishing_update = finishing_update;
    auto app = std::make_unique<LauncherApp>(std::move(services));

    // A later start asked this launcher to come forward (from the watcher's thread).
    auto raise_asked = std::make_shared<std::atomic<bool>>(false);
    if (instance) {
        instance->watch([waker, raise_asked] {
            raise_asked->store(true);
            waker->wake();
        });
    }
    const auto come_forward = [&] {
        if (!raise_asked->exchange(false)) return;
        if (SDL_GetWindowFlags(window.get()) & SDL_WINDOW_MINIMIZED) SDL_RestoreWindow(window.get());
        SDL_RaiseWindow(window.get());
    };

    // Closing asks the app: a job writing the player's files (a move step, a removal) ends first,
    // with the close button showing that it is finishing.
    FrameEnvironment environment;
    environment.window.close = [&] { app->request_close(); };
    environment.window.minimise = [&] { SDL_MinimizeWindow(window.get()); };
    environment.make_texture = upload_texture;
    environment.hero_picture = [&banner] { return banner.get(); };

    // A new DPI for the window (it moved to another monitor, or the scale was changed): the window's
    // pixels follow, and the fonts are rasterised anew at their new size.
    const auto rescale = [&](float new_dpi) {
        const auto next = display_scale(new_dpi, usable_area(window.get()));
        if (next.pixels_per_point == scale.units_per_point) return;
        scale.units_per_point = next.pixels_per_point;
        fix_window_size(window.get(), next.window);
        auto rebuilt = ui::build_font_atlas(ui::Glyphs::All, scale.raster());
        ui::use_font_atlas(*rebuilt);
        gl->reload_fonts();
        fonts = std::move(rebuilt);
        all_glyphs = true;
    };

    FramePacer pacer;
    PointerTracker pointer;
    KeyboardInput keys;
    const Uint64 start = SDL_GetPerformanceCounter();
    const auto clock = [&] {
        return static_cast<double>(SDL_GetPerformanceCounter() - start) /
               static_cast<double>(SDL_GetPerformanceFrequency());
    };
    // What the pacer decides on. The looks at the installed mods' files and at the running games
    // are cheap and run here once due, so that only a change they find draws a frame.
    const auto this_turn = [&](bool input) {
        FramePacer::Turn turn;
        turn.now = clock();
        turn.input = input;
        const auto pending = app->pending();
        turn.jobs = pending.tasks;
        turn.message_waiting = pending.message_waiting;
        turn.progress_moved = pending.progress_moved;
        if (const auto look = app->installed_look_due(); look && turn.now >= *look) {
            turn.changed = app->look_at_installed_files(turn.now);
        }
        if (const auto look = app->running_look_due(); look && turn.now >= *look) {
            turn.changed = app->look_at_running_games(turn.now) || turn.changed;
        }
        for (const auto& moment : {app->check_due(), app->installed_look_due(), app->running_look_due()}) {
            if (moment) turn.due.push_back(*moment);
        }
        return turn;
    };
    while (!app->ready_to_close()) {
        SDL_Event event;
        bool had_input = false;
        const auto handle = [&](const SDL_Event& e) {
            if (waker->is_wake(e)) {
                waker->taken();
                come_forward();
                return;
            }
            had_input = true;
            if (keys.take(e)) return;
            ImGui_ImplSDL2_ProcessEvent(&e);
            KeyboardInput::take_modifiers(e, io);
            if (e.type == SDL_QUIT) app->request_close();
            pointer.track(e);
        };
        for (const auto& held : keys.next_frame()) handle(held);
        // The loop sleeps until the pacer wants a frame: on input, news from a worker (a message, or
        // progress that moved), the delayed check's moment, a change to the installed mods' files
        // made by another program, or the game starting or ending. No frames while nothing changes.
        while (true) {
            while (SDL_PollEvent(&event)) handle(event);
            if (app->ready_to_close()) break;
            const auto step = pacer.next(this_turn(std::exchange(had_input, false)));
            if (step.draw) break;
            const bool got =
                step.wait_ms ? SDL_WaitEventTimeout(&event, *step.wait_ms) == 1 : SDL_WaitEvent(&event) == 1;
            if (got) handle(event);
        }
        if (const auto new_dpi = dpi_watch.take()) rescale(*new_dpi);

        gl->new_frame();
        ImGui_ImplSDL2_NewFrame();
        pointer.apply(io);
        to_points(io, scale.units_per_point);
        ImGui::NewFrame();
        environment.now = clock();
        environment.tab_steps = keys.take_tab_steps();
        update_frame(*app, environment);
        ImGui::Render();

        int pixels_wide = 0, pixels_high = 0;
        SDL_GL_GetDrawableSize(window.get(), &pixels_wide, &pixels_high);
        glViewport(0, 0, pixels_wide, pixels_high);
        glClearColor(11 / 255.0f, 18 / 255.0f, 32 / 255.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        gl->render(ImGui::GetDrawData());
        SDL_GL_SwapWindow(window.get());

        // With the first frame on screen, the fonts get every glyph; the next frame uses them. A
        // text with characters of the system's CJK font (a name, a folder) brings them in likewise.
        if (!all_glyphs || ui::more_glyphs_wanted()) {
            all_glyphs = true;
            auto full = ui::build_font_atlas(ui::Glyphs::All, scale.raster());
            ui::use_font_atlas(*full);
            gl->reload_fonts();
            fonts = std::move(full);
            pacer.want_another_frame();
            app->update().finish_update_after_first_frame();
        }
    }

    waker->stop();
    // The jobs still running at exit. Joined (waited for): the short ones, the look at the running
    // games, the recovery of an interrupted install (which ready_to_close has let finish anyway) and
    // the mod job, which a cancel ends within moments and which takes its staging folder and a game
    // copy's folder it made away with it (a job that was moving files has finished that step:
    // ready_to_close waited). Abandoned, after a cancel: the release check, catalog and sign-in (they
    // write nothing of the player's), the game search (reads only), and the downloads of plugins and
    // updates: their staging folders and partial files are cleared or resumed at the next start; the
    // move journal covers a kill.
    // main ends the process without joining them; platform::live_threads() counts what is left.
    app->end_jobs_at_exit();
    app.reset();
    gl->shutdown();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext();
    fonts.reset();
    return 0;
}

}  // namespace vortelin
