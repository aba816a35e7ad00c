#include <SDL.h>

#include <cstdio>
#include <cstdlib>

#include "server/http_client.hpp"
#include "window/window_sdl.hpp"

int main(int, char**) {
    vortelin::http_global_init();  // before any worker thread exists
    const int code = vortelin::run_launcher_window();
    // Workers may still be running (a sign-in waiting for the browser, a download): end the process
    // here without running static destructors under their feet.
    std::fflush(nullptr);
    std::_Exit(code);
}
