#pragma once
// A resource host on 127.0.0.1 that misbehaves on purpose, per path: error statuses, a
// redirection loop, bodies cut short (with a length, chunked, or with no framing at all),
// bodies longer than announced, stalls in the middle of a body, and damaged content.
// It can also hold an answer after a given number of body bytes until the test lets it
// go, so that a test can act (kill the client) at an exact point of a transfer.
//
// One request per connection ("Connection: close"), a thread per connection; every
// answer ends by itself (stalls are short, holds end at ReleaseHolds or Stop). The
// shared socket calls of Sockets.h (Winsock on Windows), no test framework: the fuzz
// targets use it too.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

enum class Fault {
    None,
    Status,         // answers `status` with a short text body
    RedirectLoop,   // 302 to the same address (after 200 of them: 500, so a client ends)
    CutAfter,       // announces the whole length, sends `bytes`, closes
    ChunkedCut,     // chunked, sends `bytes`, closes without the last chunk
    UnframedCut,    // no length and no chunks: sends `bytes` and closes (looks complete)
    ExtraBytes,     // sends `bytes` bytes more than the announced length
    Stall,          // sends `bytes`, pauses `stallMs`, sends the rest
    StallThenClose, // sends `bytes`, pauses `stallMs`, closes
    Raw,            // sends `body` as the whole answer (status line and head included)
};

struct FaultAnswer {
    Fault fault = Fault::None;
    int status = 500;
    uint64_t bytes = 0;
    int stallMs = 2000;
    // Served instead of the file (damaged content); framed as the fault says.
    std::optional<std::string> body;
};

struct FaultRequest {
    std::string path;   // decoded, without the query
    std::string target; // as sent
    int status = 0;
    uint64_t bodyBytesSent = 0;
};

// Short descriptions for test names and messages.
const char* FaultName(Fault fault);

class FaultServer {
public:
    FaultServer();
    ~FaultServer();
    FaultServer(const FaultServer&) = delete;
    FaultServer& operator=(const FaultServer&) = delete;

    bool Start(); // binds an ephemeral port on 127.0.0.1
    void Stop();  // ends every connection, held ones included

    // Serves the files below hostDir at "/<relative path>"; ".." and folders answer 404.
    void ServeFolder(const std::string& hostDir);

    void SetFault(const std::string& path, const FaultAnswer& answer);
    // How paths without a fault of their own are answered (with a body: every such
    // path serves it); ClearFaults forgets it too.
    void SetDefaultFault(const FaultAnswer& answer);
    void ClearFaults();

    // Answers for path send their head and `bytes` body bytes (at most all but the
    // last), then wait until ReleaseHolds or Stop; then they finish normally.
    void HoldAt(const std::string& path, uint64_t bytes);
    // Waits until an answer for path is being held; false when none was within limit.
    bool WaitUntilHeld(const std::string& path, std::chrono::milliseconds limit);
    // Lets held answers go on and forgets every hold.
    void ReleaseHolds();

    int Port() const;
    std::string Url() const; // "http://127.0.0.1:PORT/"

    std::vector<FaultRequest> Requests() const;
    size_t RequestCount(const std::string& path) const;
    void ClearRequests();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace testsupport
