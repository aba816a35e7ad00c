#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "platform/os.hpp"
#include "platform/single_instance.hpp"
#include "server/http_client.hpp"
#include "support/log.hpp"
#include "update/in_place_update.hpp"
#include "window/window_sdl.hpp"

int main(int argc, char** argv) {
    // A second start hands over to the launcher already running for these settings and ends: a
    // double-click never makes two windows working on one game folder.
    std::optional<vortelin::platform::SingleInstance> instance;
    if (const auto folder = vortelin::platform::config_folder()) {
        instance = vortelin::platform::SingleInstance::claim(*folder);
        if (instance->result() == vortelin::platform::SingleInstance::Claim::OtherRunning) std::_Exit(0);
        // Only the launcher that holds the settings folder writes its log.
        vortelin::open_process_log(*folder);
    }
    vortelin::http_global_init();  // before any worker thread exists
    // Started by an older version that replaced itself with this one (see update/in_place_update).
    const bool finishing_update = argc == 2 && std::string_view(argv[1]) == vortelin::kFinishUpdateOption;
    const int code = vortelin::run_launcher_window(instance ? &*instance : nullptr, finishing_update);
    // Workers may still be running (a sign-in waiting for the browser, a download): end the process
    // here without running static destructors under their feet.
    std::fflush(nullptr);
    std::_Exit(code);
}
