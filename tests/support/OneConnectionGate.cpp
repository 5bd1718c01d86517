/*
 * Passes bytes between one client at a time and a server on a loopback port, and closes other
 * clients that come meanwhile. One thread accepts; it claims the atomic flag open, and Carry gives
 * it back when both directions have ended. Each connection let through gets a carrier thread,
 * which runs Relay one way and starts a second thread for the other. Stop joins the acceptor
 * before the carriers, so their list can no longer grow.
 */
#include "tests/support/OneConnectionGate.h"

#include "tests/support/Sockets.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace testsupport {

namespace {

// The caller owns the returned socket; on failure nothing stays open.
SocketHandle ConnectLoopback(int port) {
    const SocketHandle socket = OpenTcpSocket();
    if (socket == kNoSocket)
        return socket;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<unsigned short>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        CloseSocket(socket);
        return kNoSocket;
    }
    return socket;
}

// Copies one direction until it ends, then ends both.
void Relay(SocketHandle from, SocketHandle to) {
    std::vector<char> buffer(64 * 1024);
    for (;;) {
        const long got = ReceiveSome(from, buffer.data(), buffer.size());
        if (got <= 0)
            break;
        long sent = 0;
        // A send may take only part: if 600 of 1000 bytes are taken, the next try starts at 600
        // with 400 left.
        while (sent < got) {
            const long now = SendSome(to, buffer.data() + sent, static_cast<size_t>(got - sent));
            if (now <= 0)
                break;
            sent += now;
        }
        if (sent < got)
            break;
    }
    ::shutdown(from, kSocketShutBoth);
    ::shutdown(to, kSocketShutBoth);
}

} // namespace

struct OneConnectionGate::Impl {
    int backendPort = 0;
    int port = -1;
    SocketHandle listener = kNoSocket;
    std::atomic<bool> stopping{false};
    std::atomic<bool> open{false};
    std::atomic<size_t> carried{0};
    std::atomic<size_t> refused{0};
    std::thread acceptor;
    std::mutex mutex;
    std::vector<std::thread> carriers;

    // Relay only shuts the sockets down, which wakes the relay of the other direction. Closing
    // waits until both are done, as they share the handles. If the backend cannot be reached, the
    // client is closed without a byte, though counted as carried.
    void Carry(SocketHandle client) {
        const SocketHandle backend = ConnectLoopback(backendPort);
        if (backend != kNoSocket) {
            std::thread back([client, backend] { Relay(backend, client); });
            Relay(client, backend);
            back.join();
            CloseSocket(backend);
        }
        CloseSocket(client);
        // Cleared last: until both sockets are closed, a new client is still refused.
        open = false;
    }

    void Accept() {
        while (!stopping) {
            // The 50 ms limit lets the loop notice stopping when no client comes.
            if (PollSocket(listener, POLLIN, 50) <= 0)
                continue;
            const SocketHandle client = AcceptConnection(listener);
            if (client == kNoSocket)
                continue;
            // exchange tests and claims in one step; true means another connection holds the gate.
            if (open.exchange(true)) {
                ++refused;
                ShutdownAndClose(client);
                continue;
            }
            ++carried;
            std::lock_guard<std::mutex> lock(mutex);
            carriers.emplace_back([this, client] { Carry(client); });
        }
    }
};

OneConnectionGate::OneConnectionGate(int backendPort) : m_impl(std::make_unique<Impl>()) {
    m_impl->backendPort = backendPort;
}

OneConnectionGate::~OneConnectionGate() {
    Stop();
}

bool OneConnectionGate::Start() {
    m_impl->listener = OpenLoopbackListener(16, m_impl->port);
    if (m_impl->listener == kNoSocket)
        return false;
    m_impl->acceptor = std::thread([impl = m_impl.get()] { impl->Accept(); });
    return true;
}

void OneConnectionGate::Stop() {
    m_impl->stopping = true;
    if (m_impl->acceptor.joinable())
        m_impl->acceptor.join();
    std::vector<std::thread> carriers;
    {
        std::lock_guard<std::mutex> lock(m_impl->mutex);
        carriers.swap(m_impl->carriers);
    }
    // The client ends its connections by then; the backend answers each in time.
    for (std::thread& carrier : carriers)
        carrier.join();
    // Closed last, since the acceptor polls it until joined.
    if (m_impl->listener != kNoSocket) {
        CloseSocket(m_impl->listener);
        m_impl->listener = kNoSocket;
    }
}

std::string OneConnectionGate::Url() const {
    return "http://127.0.0.1:" + std::to_string(m_impl->port) + "/";
}

size_t OneConnectionGate::Carried() const {
    return m_impl->carried;
}

size_t OneConnectionGate::Refused() const {
    return m_impl->refused;
}

} // namespace testsupport
