#pragma once

#include <SDL.h>
#include <imgui.h>

#include <memory>
#include <string>

namespace vortelin {

// The OpenGL context of the window and the ImGui renderer that draws with it: ImGui's OpenGL 3
// backend where a 3.0 context can be had, else its OpenGL 2 backend, which draws with the fixed
// pipeline and so also on systems without OpenGL 3 (Remote Desktop, virtual machines, Windows'
// basic display driver, which offers OpenGL 1.1).
class GlRenderer {
  public:
    enum class Backend { OpenGl3, OpenGl2 };

    // Creates the context on the window and makes it current. Null, with why, when the system
    // gives neither kind; fallback tells why OpenGL 3 was not to be had, when the second is used.
    static std::unique_ptr<GlRenderer> create(SDL_Window* window, std::string& why, std::string& fallback);
    ~GlRenderer();
    GlRenderer(const GlRenderer&) = delete;
    GlRenderer& operator=(const GlRenderer&) = delete;

    Backend backend() const { return backend_; }
    SDL_GLContext context() const { return context_; }

    // ImGui's renderer backend, after the context's ImGui platform backend.
    void init();
    void new_frame();
    void render(ImDrawData* data);
    // The font texture made anew from the current atlas.
    void reload_fonts();
    void shutdown();

  private:
    GlRenderer(SDL_GLContext context, Backend backend) : context_(context), backend_(backend) {}

    SDL_GLContext context_;
    Backend backend_;
    bool initialised_ = false;
};

}  // namespace vortelin
