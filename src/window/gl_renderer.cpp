#include "window/gl_renderer.hpp"

#include <SDL_opengl.h>
#include <imgui_impl_opengl2.h>
#include <imgui_impl_opengl3.h>

#include <cstdlib>

namespace vortelin {
namespace {

// The major version of the current context, from its version text ("3.3 (Core Profile) Mesa ...",
// "1.1.0"); 0 when it says nothing.
int current_gl_major() {
    const auto* text = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    return text ? std::atoi(text) : 0;
}

std::string sdl_error() {
    const char* error = SDL_GetError();
    return error && *error ? error : "no reason given";
}

}  // namespace

std::unique_ptr<GlRenderer> GlRenderer::create(SDL_Window* window, std::string& why, std::string& fallback) {
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    if (SDL_GLContext context = SDL_GL_CreateContext(window)) {
        // A driver may hand out less than was asked for.
        const int major = current_gl_major();
        if (major >= 3) return std::unique_ptr<GlRenderer>(new GlRenderer(context, Backend::OpenGl3));
        SDL_GL_DeleteContext(context);
        fallback = "the system's OpenGL is version " + std::to_string(major);
    } else {
        fallback = sdl_error();
    }
    // A version below 3 makes SDL ask for a context the old way, which gives whatever the driver has.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, 0);
    if (SDL_GLContext context = SDL_GL_CreateContext(window)) {
        return std::unique_ptr<GlRenderer>(new GlRenderer(context, Backend::OpenGl2));
    }
    why = "this system offers no OpenGL to draw the window with (OpenGL 3: " + fallback +
          "; OpenGL 2: " + sdl_error() + ")";
    return nullptr;
}

GlRenderer::~GlRenderer() {
    shutdown();
    SDL_GL_DeleteContext(context_);
}

void GlRenderer::init() {
    if (backend_ == Backend::OpenGl3) {
        ImGui_ImplOpenGL3_Init("#version 130");
    } else {
        ImGui_ImplOpenGL2_Init();
    }
    initialised_ = true;
}

void GlRenderer::new_frame() {
    if (backend_ == Backend::OpenGl3) {
        ImGui_ImplOpenGL3_NewFrame();
    } else {
        ImGui_ImplOpenGL2_NewFrame();
    }
}

void GlRenderer::render(ImDrawData* data) {
    if (backend_ == Backend::OpenGl3) {
        ImGui_ImplOpenGL3_RenderDrawData(data);
    } else {
        ImGui_ImplOpenGL2_RenderDrawData(data);
    }
}

void GlRenderer::reload_fonts() {
    if (backend_ == Backend::OpenGl3) {
        ImGui_ImplOpenGL3_DestroyFontsTexture();
        ImGui_ImplOpenGL3_CreateFontsTexture();
    } else {
        ImGui_ImplOpenGL2_DestroyFontsTexture();
        ImGui_ImplOpenGL2_CreateFontsTexture();
    }
}

void GlRenderer::shutdown() {
    if (!initialised_) return;
    initialised_ = false;
    if (backend_ == Backend::OpenGl3) {
        ImGui_ImplOpenGL3_Shutdown();
    } else {
        ImGui_ImplOpenGL2_Shutdown();
    }
}

}  // namespace vortelin
