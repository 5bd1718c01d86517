// A TCP server on 127.0.0.1 that answers every connection with fixed bytes.
#include "tests/support/HttpServer.h"

#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace testsupport {

namespace {

constexpr int kPollMs = 20;

// Reads until the end of the request head, the peer's close, or stop.
void ReadRequestHead(int fd, const std::atomic<bool>& stopping) {
    std::string head;
    char buffer[4096];
    while (!stopping && head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
        pollfd p{fd, POLLIN, 0};
        int ready = poll(&p, 1, kPollMs);
        if (ready < 0)
            return;
        if (ready == 0)
            continue;
        ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            return;
        head.append(buffer, static_cast<size_t>(n));
    }
}

void SendAll(int fd, const std::string& bytes) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        sent += static_cast<size_t>(n);
    }
}

} // namespace

struct RawServer::Impl {
    std::string answer;
    int listenFd = -1;
    int port = -1;
    std::atomic<bool> stopping{false};
    std::atomic<int> connections{0};
    std::thread thread;

    void Serve() {
        while (!stopping) {
            pollfd p{listenFd, POLLIN, 0};
            if (poll(&p, 1, kPollMs) <= 0)
                continue;
            int fd = accept(listenFd, nullptr, nullptr);
            if (fd < 0)
                continue;
            ++connections;
            ReadRequestHead(fd, stopping);
            SendAll(fd, answer);
            shutdown(fd, SHUT_RDWR);
            close(fd);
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
    Stop();
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(fd, 16) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        close(fd);
        return false;
    }
    m_impl->listenFd = fd;
    m_impl->port = ntohs(address.sin_port);
    m_impl->stopping = false;
    m_impl->thread = std::thread([impl = m_impl.get()] { impl->Serve(); });
    return true;
}

void RawServer::Stop() {
    m_impl->stopping = true;
    if (m_impl->thread.joinable())
        m_impl->thread.join();
    if (m_impl->listenFd >= 0)
        close(m_impl->listenFd);
    m_impl->listenFd = -1;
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
