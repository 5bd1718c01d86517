#pragma once
// The few socket calls the test servers use, the same on both systems: Winsock on
// Windows (started once per process), BSD sockets elsewhere.
#ifdef _WIN32
#include "platform/Win32Names.h"
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <cstddef>

namespace testsupport {

#ifdef _WIN32
using SocketHandle = SOCKET;
constexpr SocketHandle kNoSocket = INVALID_SOCKET;
using SocketLength = int;
using SocketPollEntry = WSAPOLLFD;
constexpr int kSocketShutBoth = SD_BOTH;
constexpr int kSocketSendFlags = 0;
#else
using SocketHandle = int;
constexpr SocketHandle kNoSocket = -1;
using SocketLength = socklen_t;
using SocketPollEntry = pollfd;
constexpr int kSocketShutBoth = SHUT_RDWR;
// A peer that went away is an error of the call, never a signal that ends the process.
constexpr int kSocketSendFlags = MSG_NOSIGNAL;
#endif

// A TCP socket that child processes do not inherit; kNoSocket on failure.
inline SocketHandle OpenTcpSocket() {
#ifdef _WIN32
    static const bool started = [] {
        WSADATA data;
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    if (!started)
        return kNoSocket;
    return ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                        WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
#else
    return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
#endif
}

inline void CloseSocket(SocketHandle socket) {
#ifdef _WIN32
    ::closesocket(socket);
#else
    ::close(socket);
#endif
}

// A socket listening on 127.0.0.1 at a port the system chose (stored in port);
// kNoSocket on failure.
inline SocketHandle OpenLoopbackListener(int backlog, int& port) {
    const SocketHandle socket = OpenTcpSocket();
    if (socket == kNoSocket)
        return kNoSocket;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    SocketLength length = sizeof address;
    if (::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(socket, backlog) != 0 ||
        ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        CloseSocket(socket);
        return kNoSocket;
    }
    port = ntohs(address.sin_port);
    return socket;
}

// The next connection of a listening socket, not inherited by child processes;
// kNoSocket when none could be taken.
inline SocketHandle AcceptConnection(SocketHandle listener) {
#ifdef _WIN32
    const SocketHandle socket = ::accept(listener, nullptr, nullptr);
    if (socket != kNoSocket)
        ::SetHandleInformation(reinterpret_cast<HANDLE>(socket), HANDLE_FLAG_INHERIT, 0);
    return socket;
#else
    return ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
#endif
}

// Ends both directions before the close, so the peer sees the end of the answer.
inline void ShutdownAndClose(SocketHandle socket) {
    ::shutdown(socket, kSocketShutBoth);
    CloseSocket(socket);
}

// Waits up to timeoutMs for the events on one socket: >0 ready, 0 timed out, <0 error.
inline int PollSocket(SocketHandle socket, short events, int timeoutMs) {
    SocketPollEntry entry{};
    entry.fd = socket;
    entry.events = events;
#ifdef _WIN32
    return ::WSAPoll(&entry, 1, timeoutMs);
#else
    return ::poll(&entry, 1, timeoutMs);
#endif
}

// Bytes received, 0 at the peer's close, <0 on error.
inline long ReceiveSome(SocketHandle socket, char* buffer, size_t size) {
    return static_cast<long>(::recv(socket, buffer, static_cast<int>(size), 0));
}

// Bytes sent, <0 on error.
inline long SendSome(SocketHandle socket, const char* data, size_t size) {
    return static_cast<long>(::send(socket, data, static_cast<int>(size), kSocketSendFlags));
}

} // namespace testsupport
