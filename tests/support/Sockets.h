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
