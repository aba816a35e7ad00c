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
#include <mutex>
#include <optional>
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
// Workers may outlive the window (abandoned jobs, the single-instance watcher): after stop() no
// call reaches SDL, and stop() waits for a push under way, so SDL_Quit never meets one.
class Waker {
  public:
    Waker() : type_(SDL_RegisterEvents(1)) {}
    void wake() {
        if (type_ == static_cast<Uint32>(-1) || pending_.exchange(true)) return;
        std::lock_guard lock(mutex_);
        if (!alive_) return;
        SDL_Event event{};
        event.type = type_;
        if (SDL_PushEvent(&event) != 1) pending_ = false;
    }
    bool is_wake(const SDL_Event& event) const { return event.type == type_; }
    void taken() { pending_ = false; }
    void stop() {
        std::lock_guard lock(mutex_);
        alive_ = false;
    }

  private:
    Uint32 type_;
    std::atomic<bool> pending_{false};
    std::mutex mutex_;
    bool alive_ = true;  // under mutex_
};

// SDL_Quit at the end of the run; the waker is stopped before it, whichever way the run ends.
struct SdlSession {
    std::shared_ptr<Waker> waker;
    ~SdlSession() {
        if (waker) waker->stop();
        SDL_Quit();
    }
};

// The video driver, or why there is none to open a window with.
Outcome<void> start_video() {
    // The manifest makes the .exe per-monitor DPI aware; should a system not read it, SDL asks.
    SDL_SetHint(SDL_HINT_WINDOWS_DPI_AWARENESS, "permonitorv2");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_TIMER) != 0) return Failure(SDL_GetError());
    // Without a display SDL falls back to drivers that draw nowhere; a window nobody can see is no
    // window. Only someone who asks for such a driver by name gets one.
    const std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
    const char* requested = SDL_getenv("SDL_VIDEODRIVER");
    if ((driver == "offscreen" || driver == "dummy") && !(requested && driver == requested)) {
        return Failure("no display available to open the window on");
    }
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    return {};
}

// The launcher's window from its first frame to its last: SDL's window, the GL context, ImGui, the
// app, and the loop that waits for a reason to draw, then draws. Each phase is one member.
class LauncherWindow {
  public:
    LauncherWindow(std::shared_ptr<Waker> waker, std::future<Outcome<RgbaImage>> banner)
        : waker_(std::move(waker)), banner_(std::move(banner)) {}
    LauncherWindow(const LauncherWindow&) = delete;
    LauncherWindow& operator=(const LauncherWindow&) = delete;

    // The window, at its final size for the display's scale, with the fonts rasterised for it.
    Outcome<void> open();
    // The GL context, then ImGui on it with the fonts.
    Outcome<void> start_drawing();
    void start_app(platform::SingleInstance* instance, bool finishing_update);
    // Until the app is ready to close: wait for a frame's reason, then draw it.
    void run();
    // Jobs ended as the exit wants them, then ImGui and GL, in the reverse order of their start.
    void close();

  private:
    double clock() const;
    // Handles one event: the waker's, or input for ImGui.
    void handle(const SDL_Event& event);
    // Sleeps until the pacer wants a frame: on input, news from a worker (a message, or progress
    // that moved), the delayed check's moment, a change to the installed mods' files made by
    // another program, or the game starting or ending. No frames while nothing changes. The app's
    // tick runs here, so what it changes decides whether a frame is drawn.
    void wait_for_frame();
    FramePacer::Turn this_turn(bool input);
    void draw_frame();
    // With the first frame on screen, the fonts get every glyph; the next frame uses them. A text
    // with characters of the system's CJK font (a name, a folder) brings them in likewise.
    void complete_glyphs();
    // A new DPI for the window (it moved to another monitor, or the scale was changed): the
    // window's pixels follow, and the fonts are rasterised anew at their new size.
    void rescale(float new_dpi);
    // A later start asked this launcher to come forward (from the watcher's thread).
    void come_forward();

    std::shared_ptr<Waker> waker_;
    std::future<Outcome<RgbaImage>> banner_;
    Scale scale_;
    float first_raster_ = 1.0f;
    std::future<std::unique_ptr<ImFontAtlas>> first_fonts_;
    std::unique_ptr<ImFontAtlas> fonts_;
    bool all_glyphs_ = false;
    std::unique_ptr<SDL_Window, WindowDeleter> window_;
    std::optional<platform::DpiWatch> dpi_watch_;
    std::unique_ptr<GlRenderer> gl_;
    std::unique_ptr<LauncherApp> app_;
    std::shared_ptr<std::atomic<bool>> raise_asked_ = std::make_shared<std::atomic<bool>>(false);
    FrameEnvironment environment_;
    FramePacer pacer_;
    PointerTracker pointer_;
    KeyboardInput keys_;
    bool had_input_ = false;
    Uint64 start_ = 0;  // the input clock's zero
};

Outcome<void> LauncherWindow::open() {
    // The DPI of the display is asked through a hidden window of its own, so that the launcher's
    // window opens at its final size (760 x 520 points in pixels for that scale, fewer pixels a
    // point should that not fit on the display) and the system never moves or resizes it before it
    // is shown. SDL 2.26 on X11 takes a configure event that the X server sent before the window
    // manager framed the window as if it came after: it then believes the window is at twice its
    // place, and the backend's pointer while a button is held (global position minus the window's)
    // misses every button. The fonts for the scale are rasterised meanwhile.
    const auto display = probe_display();
    first_raster_ = display.pixels_per_point;
    first_fonts_ = std::async(std::launch::async, [raster = first_raster_] {
        return ui::build_font_atlas(ui::Glyphs::FirstFrame, raster);
    });
    scale_ = {display.pixels_per_point, 1.0f};
    log_line("start", "Vortelin Launcher " + std::string(kRunningVersion) + ", " + platform::system_name() +
                          ", display scale " +
                          std::to_string(std::lround(display.pixels_per_point * 100.0f)) + "%");
    window_.reset(SDL_CreateWindow(
        "Vortelin Launcher", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, display.window.width,
        display.window.height,
        SDL_WINDOW_OPENGL | SDL_WINDOW_BORDERLESS | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN));
    if (!window_) return Failure(SDL_GetError());
    SDL_SetWindowResizable(window_.get(), SDL_FALSE);
    SDL_SetWindowHitTest(window_.get(), hit_test, &scale_);
    platform::set_window_icon(window_.get());
    dpi_watch_.emplace(window_.get(), SDL_RegisterEvents(1));
    SDL_ShowWindow(window_.get());
    return {};
}

Outcome<void> LauncherWindow::start_drawing() {
    std::string no_gl, no_gl3;
    gl_ = GlRenderer::create(window_.get(), no_gl, no_gl3);
    if (!gl_) return Failure(std::move(no_gl));
    if (gl_->backend() == GlRenderer::Backend::OpenGl2) {
        std::fprintf(stderr, "Note: no OpenGL 3.0 here (%s); drawing with OpenGL 2\n", no_gl3.c_str());
    }
    SDL_GL_MakeCurrent(window_.get(), gl_->context());
    SDL_GL_SetSwapInterval(1);
    int units = 0, pixels = 0, unused = 0;
    SDL_GetWindowSize(window_.get(), &units, &unused);
    SDL_GL_GetDrawableSize(window_.get(), &pixels, &unused);
    if (units > 0 && pixels > 0)
        scale_.pixels_per_unit = static_cast<float>(pixels) / static_cast<float>(units);

    // The atlas is built before the context exists (see build_font_atlas); one for another scale
    // (a display too small for its DPI's, or one that scales windows itself) is built again.
    fonts_ = first_fonts_.get();
    if (scale_.raster() != first_raster_)
        fonts_ = ui::build_font_atlas(ui::Glyphs::FirstFrame, scale_.raster());
    IMGUI_CHECKVERSION();
    ImGui::CreateContext(fonts_.get());
    auto& io = ImGui::GetIO();
    io.IniFilename = nullptr;  // nothing of the window is remembered between runs
    io.LogFilename = nullptr;
    ui::use_font_atlas(*fonts_);
    ImGui_ImplSDL2_InitForOpenGL(window_.get(), gl_->context());
    gl_->init();
    return {};
}

void LauncherWindow::start_app(platform::SingleInstance* instance, bool finishing_update) {
    auto services = real_services();
    services.pick_folder = [](std::optional<std::filesystem::path> start) {
        return platform::pick_folder(start);
    };
    services.wake = [waker = waker_] { waker->wake(); };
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
    app_ = std::make_unique<LauncherApp>(std::move(services));
    if (instance) {
        instance->watch([waker = waker_, raise_asked = raise_asked_] {
            raise_asked->store(true);
            waker->wake();
        });
    }
    // Closing asks the app: a job writing the player's files (a move step, a removal) ends first,
    // with the close button showing that it is finishing.
    environment_.window.close = [this] { app_->request_close(); };
    environment_.window.minimise = [this] { SDL_MinimizeWindow(window_.get()); };
    environment_.make_texture = upload_texture;
    environment_.hero_picture = [this] { return banner_.get(); };
    start_ = SDL_GetPerformanceCounter();
}

double LauncherWindow::clock() const {
    return static_cast<double>(SDL_GetPerformanceCounter() - start_) /
           static_cast<double>(SDL_GetPerformanceFrequency());
}

void LauncherWindow::run() {
    while (!app_->ready_to_close()) {
        wait_for_frame();
        if (const auto new_dpi = dpi_watch_->take()) rescale(*new_dpi);
        draw_frame();
        complete_glyphs();
    }
}

void LauncherWindow::handle(const SDL_Event& event) {
    if (waker_->is_wake(event)) {
        waker_->taken();
        come_forward();
        return;
    }
    had_input_ = true;
    if (keys_.take(event)) return;
    ImGui_ImplSDL2_ProcessEvent(&event);
    KeyboardInput::take_modifiers(event, ImGui::GetIO());
    if (event.type == SDL_QUIT) app_->request_close();
    pointer_.track(event);
}

void LauncherWindow::wait_for_frame() {
    for (const auto& held : keys_.next_frame()) handle(held);
    SDL_Event event;
    while (true) {
        while (SDL_PollEvent(&event)) handle(event);
        if (app_->ready_to_close()) return;
        const auto step = pacer_.next(this_turn(std::exchange(had_input_, false)));
        if (step.draw) return;
        const bool got =
            step.wait_ms ? SDL_WaitEventTimeout(&event, *step.wait_ms) == 1 : SDL_WaitEvent(&event) == 1;
        if (got) handle(event);
    }
}

FramePacer::Turn LauncherWindow::this_turn(bool input) {
    FramePacer::Turn turn;
    turn.now = clock();
    turn.input = input;
    auto tick = app_->tick(turn.now);
    const auto pending = app_->pending();
    turn.jobs = pending.tasks;
    turn.message_waiting = tick.results || pending.message_waiting;
    turn.progress_moved = pending.progress_moved;
    turn.changed = tick.changed;
    turn.due = std::move(tick.due);
    return turn;
}

void LauncherWindow::draw_frame() {
    auto& io = ImGui::GetIO();
    gl_->new_frame();
    ImGui_ImplSDL2_NewFrame();
    pointer_.apply(io);
    to_points(io, scale_.units_per_point);
    ImGui::NewFrame();
    environment_.now = clock();
    environment_.tab_steps = keys_.take_tab_steps();
    update_frame(*app_, environment_);
    ImGui::Render();

    int pixels_wide = 0, pixels_high = 0;
    SDL_GL_GetDrawableSize(window_.get(), &pixels_wide, &pixels_high);
    glViewport(0, 0, pixels_wide, pixels_high);
    glClearColor(11 / 255.0f, 18 / 255.0f, 32 / 255.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    gl_->render(ImGui::GetDrawData());
    SDL_GL_SwapWindow(window_.get());
}

void LauncherWindow::complete_glyphs() {
    if (all_glyphs_ && !ui::more_glyphs_wanted()) return;
    all_glyphs_ = true;
    auto full = ui::build_font_atlas(ui::Glyphs::All, scale_.raster());
    ui::use_font_atlas(*full);
    gl_->reload_fonts();
    fonts_ = std::move(full);
    pacer_.want_another_frame();
    app_->update().finish_update_after_first_frame();
}

void LauncherWindow::rescale(float new_dpi) {
    const auto next = display_scale(new_dpi, usable_area(window_.get()));
    if (next.pixels_per_point == scale_.units_per_point) return;
    scale_.units_per_point = next.pixels_per_point;
    fix_window_size(window_.get(), next.window);
    auto rebuilt = ui::build_font_atlas(ui::Glyphs::All, scale_.raster());
    ui::use_font_atlas(*rebuilt);
    gl_->reload_fonts();
    fonts_ = std::move(rebuilt);
    all_glyphs_ = true;
}

void LauncherWindow::come_forward() {
    if (!raise_asked_->exchange(false)) return;
    if (SDL_GetWindowFlags(window_.get()) & SDL_WINDOW_MINIMIZED) SDL_RestoreWindow(window_.get());
    SDL_RaiseWindow(window_.get());
}

void LauncherWindow::close() {
    // No worker reaches SDL from here on; one pushing its wake-up now is waited for.
    waker_->stop();
    // The jobs still running at exit. Joined (waited for): the short ones, the look at the running
    // games, the region write, the mods switch, the recovery of an interrupted install (which
    // ready_to_close has let finish anyway) and the mod job, which a cancel ends within moments and
    // which takes its staging folder and a game copy's folder it made away with it (a job that was
    // moving files has finished that step: ready_to_close waited). Abandoned, after a cancel: the
    // release check, catalog and sign-in (they write nothing of the player's), the game search
    // (reads only), and the downloads of plugins and updates: their staging folders and partial
    // files are cleared or resumed at the next start; the move journal covers a kill.
    // main ends the process without joining them; platform::live_threads() counts what is left.
    if (app_) app_->end_jobs_at_exit();
    app_.reset();
    if (ImGui::GetCurrentContext()) {
        gl_->shutdown();
        ImGui_ImplSDL2_Shutdown();
        ImGui::DestroyContext();
    }
    fonts_.reset();
}

}  // namespace

int run_launcher_window(platform::SingleInstance* instance, bool finishing_update) {
    // What the first frame needs besides the window is prepared at once on other threads, while the
    // system opens the window: the banner picture, and once the display's scale is known the fonts
    // of the launcher's own texts, rasterised for it.
    auto banner = std::async(std::launch::async, [] { return decode_png(hero_png()); });
    if (auto video = start_video(); !video) {
        SDL_Quit();
        return fail(video.error());
    }
    SdlSession sdl{std::make_shared<Waker>()};
    LauncherWindow window(sdl.waker, std::move(banner));
    if (auto opened = window.open(); !opened) return fail(opened.error());
    if (auto drawing = window.start_drawing(); !drawing) return fail(drawing.error());
    window.start_app(instance, finishing_update);
    window.run();
    window.close();
    return 0;
}

}  // namespace vortelin
