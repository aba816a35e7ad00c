#include "support/free_port.hpp"

#include <stdexcept>

#include "platform/sockets.hpp"

namespace vortelin::testing {

std::uint16_t free_port() {
    namespace platform = vortelin::platform;
    if (platform::start_sockets()) throw std::runtime_error("no sockets for a free port");
    const auto handle = platform::open_tcp_socket();
    if (handle == platform::kNoSocket) throw std::runtime_error("no socket for a free port");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    const bool found = bind(handle, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                       getsockname(handle, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    platform::close_socket(handle);
    if (!found) throw std::runtime_error("no free port");
    return ntohs(address.sin_port);
}

}  // namespace vortelin::testing
