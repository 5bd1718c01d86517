// A TCP server on 127.0.0.1 that answers every connection with fixed bytes.
#include "tests/support/HttpServer.h"
#include "tests/support/Sockets.h"

#include <atomic>
#include <thread>

namespace testsupport {

namespace {

// The poll timeout, and so roughly how long a waiting loop takes to notice a Stop.
constexpr int kPollMs = 20;

// Reads until the end of the request head, the peer's close, or stop.
void ReadRequestHead(SocketHandle fd, const std::atomic<bool>& stopping) {
    std::string head;
    char buffer[4096];
    // The head is collected across reads, so a terminator split between two of them is still
    // found. The size is tested before each read, so head can pass the limit by less than one
    // buffer.
    while (!stopping && head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
        const int ready = PollSocket(fd, POLLIN, kPollMs);
        if (ready < 0)
            return;
        if (ready == 0)
            continue;
        const long n = ReceiveSome(fd, buffer, sizeof buffer);
        if (n <= 0)
            return;
        head.append(buffer, static_cast<size_t>(n));
    }
}

// One send may take only part of the bytes, so the rest is offered again from where it stopped. An
// empty answer never enters the loop.
void SendAll(SocketHandle fd, const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        const long n = SendSome(fd, bytes.data() + sent, bytes.size() - sent);
        if (n <= 0)
            return;
        sent += static_cast<size_t>(n);
    }
}

} // namespace

struct RawServer::Impl {
    std::string answer;
    SocketHandle listenFd = kNoSocket;
    int port = -1;
    std::atomic<bool> stopping{false};
    std::atomic<int> connections{0};
    std::thread thread;

    void Serve() {
        while (!stopping) {
            if (PollSocket(listenFd, POLLIN, kPollMs) <= 0)
                continue;
            const SocketHandle fd = AcceptConnection(listenFd);
            if (fd == kNoSocket)
                continue;
            ++connections;
            // The request is read before the close because closing with unread bytes can reset the
            // connection and lose the answer.
            ReadRequestHead(fd, stopping);
            SendAll(fd, answer);
            ShutdownAndClose(fd);
        }
    }
};

RawServer::RawServer(std::string answer) : m_impl(std::make_unique<Impl>()) {
    m_impl->answer = std::move(answer);
}

RawServer::~RawServer() {
    Stop();
}

bool RawServer::Start() {
    // Ends an earlier run first: assigning to a thread that is still joinable would terminate the
    // process, and the old loop must have left before stopping is cleared.
    Stop();
    int port = -1;
    const SocketHandle fd = OpenLoopbackListener(16, port);
    if (fd == kNoSocket)
        return false;
    m_impl->listenFd = fd;
    m_impl->port = port;
    m_impl->stopping = false;
    m_impl->thread = std::thread([impl = m_impl.get()] { impl->Serve(); });
    return true;
}

void RawServer::Stop() {
    m_impl->stopping = true;
    // The join comes before the close because Serve polls listenFd without a lock.
    if (m_impl->thread.joinable())
        m_impl->thread.join();
    if (m_impl->listenFd != kNoSocket)
        CloseSocket(m_impl->listenFd);
    m_impl->listenFd = kNoSocket;
}

int RawServer::Port() const {
    return m_impl->port;
}

std::string RawServer::Url() const {
    return "http://127.0.0.1:" + std::to_string(m_impl->port) + "/";
}

int RawServer::Connections() const {
    return m_impl->connections;
}

} // namespace testsupport
