#pragma once

// The few places where Winsock and BSD sockets differ. The listener code built on top of this is
// shared; sockets_posix.cpp and sockets_windows.cpp fill in the rest, and CMake compiles one.

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include <cstddef>
#include <system_error>
#include <vector>

namespace vortelin::platform {

#ifdef _WIN32
using SocketHandle = SOCKET;
inline constexpr SocketHandle kNoSocket = INVALID_SOCKET;
#else
using SocketHandle = int;
inline constexpr SocketHandle kNoSocket = -1;
#endif

// Starts the socket library once for the process (Winsock needs that; POSIX does not).
std::error_code start_sockets();

// The error of the last failed socket call on this thread.
std::error_code last_socket_error();

// A TCP/IPv4 socket that processes started later (the browser) do not inherit, so they can never
// keep the port bound after the launcher has let it go.
SocketHandle open_tcp_socket();

// Allows binding a port whose earlier connections still linger, but never sharing it with another
// live listener.
std::error_code set_exclusive_address_use(SocketHandle socket);

std::error_code set_non_blocking(SocketHandle socket);

struct Accepted {
    SocketHandle socket = kNoSocket;
    sockaddr_in peer{};
    std::error_code error;
    bool retry = false;  // nothing to take after all (the peer gave up first): wait again
};
// Takes one pending connection; the new socket blocks and is not inherited either.
Accepted accept_connection(SocketHandle listener);

// Waits until the socket has something to read (or end of stream). 1 ready, 0 timed out, -1 error.
int wait_readable(SocketHandle socket, int timeout_ms);

// Waits until at least one of the sockets has something to read (a connection to accept, bytes, end
// of stream or an error). 1 when some are ready (ready[i] tells which), 0 timed out, -1 error.
int wait_any_readable(const std::vector<SocketHandle>& sockets, std::vector<bool>& ready, int timeout_ms);

// Like recv and send: the byte count, 0 at end of stream, -1 on error. Never raises SIGPIPE.
long receive_some(SocketHandle socket, char* buffer, std::size_t size);
long send_some(SocketHandle socket, const char* data, std::size_t size);

// Makes closing the socket reset the connection (the peer sees "connection reset"), as a crashed
// peer or a broken network would.
void reset_on_close(SocketHandle socket);

// Ends our sending side so the peer sees the end of the answer.
void shutdown_sending(SocketHandle socket);
void close_socket(SocketHandle socket);

}  // namespace vortelin::platform
