#include "app/build_settings.hpp"

namespace vortelin {

std::string_view built_in_server_url() {
    return VORTELIN_SERVER_URL;
}
std::string_view built_in_game_server_address() {
    return VORTELIN_GAME_SERVER_ADDRESS;
}

}  // namespace vortelin
