#pragma once

#include <string_view>

namespace vortelin {

// Settings chosen when the program is built (VORTELIN_SERVER_URL, VORTELIN_GAME_SERVER_ADDRESS).
std::string_view built_in_server_url();           // no trailing slash
std::string_view built_in_game_server_address();  // dotted IPv4

}  // namespace vortelin
