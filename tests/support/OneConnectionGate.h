#pragma once
// A host that takes one connection at a time: while one is open, every further one is
// closed at once without a byte (an overloaded host, a strict firewall). The open one is
// carried to a server on 127.0.0.1 behind the gate.
#include <cstddef>
#include <memory>
#include <string>

namespace testsupport {

class OneConnectionGate {
public:
    explicit OneConnectionGate(int backendPort);
    ~OneConnectionGate();
    OneConnectionGate(const OneConnectionGate&) = delete;
    OneConnectionGate& operator=(const OneConnectionGate&) = delete;

    bool Start();
    void Stop();
    std::string Url() const; // "http://127.0.0.1:PORT/"
    size_t Carried() const;  // connections let through
    size_t Refused() const;  // connections closed while another was open

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace testsupport
