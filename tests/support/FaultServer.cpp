/*
 * Accepts loopback HTTP connections and gives each its own thread, which reads one request head,
 * records it, looks up how its path must go wrong and writes the answer straight to the socket.
 * The test side edits the maps in Impl under one mutex; a serving thread copies its fault from
 * them once, so a new fault affects later requests and not an answer already running. One
 * condition variable carries stops, releases and the news that an answer is held. Waiting steps
 * keep looking at the stopping flag, which lets Stop join the acceptor and, through it, the
 * connection threads.
 */
#include "tests/support/FaultServer.h"

#include "tests/support/Sockets.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace testsupport {

namespace {

// Largest part of a body read and sent in one step, so bodyBytesSent moves forward by at most this
// much at a time.
constexpr size_t kChunk = 64 * 1024;
// Tested before each receive, so a head can reach this size plus one 4096-byte buffer before the
// connection is given up.
constexpr size_t kMaxHead = 64 * 1024;
// Timeout of one socket poll, and so roughly how long a quiet connection takes to notice a stop.
constexpr int kPollMs = 20;
// Counted per decoded path. SetFault for the path and ClearFaults start the count again;
// SetDefaultFault leaves it as it is.
constexpr size_t kRedirectLimit = 200;

// A body to send: its size and a reader for any part of it.
struct BodySource {
    uint64_t size = 0;
    // Fills exactly count bytes from offset or returns false. The caller keeps offset + count
    // within size, because the reader of FixedBody copies without checking.
    std::function<bool(uint64_t offset, char* out, size_t count)> read;
};

BodySource FixedBody(const std::string& text) {
    // Copying a std::function copies what it captured, so the text sits behind a shared pointer:
    // all copies of the reader use one string, which lives as long as the last of them.
    auto shared = std::make_shared<const std::string>(text);
    return {shared->size(), [shared](uint64_t offset, char* out, size_t count) {
                std::memcpy(out, shared->data() + offset, count);
                return true;
            }};
}

// The file is opened once per answer, so answers never share a position. Host paths are
// UTF-8 on every system (on Windows a narrow path would be read in the ANSI code page).
std::optional<BodySource> FileBody(const std::string& hostPath) {
    const std::filesystem::path path(std::u8string(hostPath.begin(), hostPath.end()));
    std::error_code ec;
    // Folders stop here too, so a request for "/" passes FileBelow and still ends as a 404 in
    // Serve.
    if (!std::filesystem::is_regular_file(path, ec))
        return std::nullopt;
    const uintmax_t size = std::filesystem::file_size(path, ec);
    auto stream = std::make_shared<std::ifstream>(path, std::ios::binary);
    if (ec || !*stream)
        return std::nullopt;
    return BodySource{static_cast<uint64_t>(size),
                      [stream](uint64_t offset, char* out, size_t count) {
                          // After a short read the stream is in a failed state and seekg would do
                          // nothing, so the flags are cleared first. A file that shrank after its
                          // size was taken gives a short count; the reader then returns false and
                          // the answer ends early.
                          stream->clear();
                          stream->seekg(static_cast<std::streamoff>(offset));
                          stream->read(out, static_cast<std::streamsize>(count));
                          return stream->gcount() == static_cast<std::streamsize>(count);
                      }};
}

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string PercentDecode(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // Both hex digits must exist and be valid, else the percent sign is kept as plain text.
        // "%41b" becomes "Ab" (4 * 16 + 1 = 65, and i skips the two digits), while "%4" and "%zz"
        // stay unchanged.
        if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
            HexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The host file for a decoded request path, or "" for paths that would leave the folder.
std::string FileBelow(const std::string& root, const std::string& path) {
    if (root.empty() || path.empty() || path[0] != '/' || path.find('\0') != std::string::npos)
        return "";
#ifdef _WIN32
    // Windows also separates at backslashes and names drives and streams with colons.
    if (path.find_first_of("\\:") != std::string::npos)
        return "";
#endif
    // Whole segments are compared, so "/a/../b" is refused and "/a..b" is accepted. The path is
    // already decoded, so "%2e%2e" arrives here as "..". After the last segment begin is size + 1,
    // which ends the loop.
    size_t begin = 1;
    while (begin <= path.size()) {
        size_t end = path.find('/', begin);
        if (end == std::string::npos)
            end = path.size();
        if (path.compare(begin, end - begin, "..") == 0)
            return "";
        begin = end + 1;
    }
    return root + path;
}

const char* ReasonPhrase(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 302:
        return "Found";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

} // namespace

const char* FaultName(Fault fault) {
    switch (fault) {
    case Fault::None:
        return "None";
    case Fault::Status:
        return "Status";
    case Fault::RedirectLoop:
        return "RedirectLoop";
    case Fault::CutAfter:
        return "CutAfter";
    case Fault::ChunkedCut:
        return "ChunkedCut";
    case Fault::UnframedCut:
        return "UnframedCut";
    case Fault::ExtraBytes:
        return "ExtraBytes";
    case Fault::Stall:
        return "Stall";
    case Fault::StallThenClose:
        return "StallThenClose";
    case Fault::Raw:
        return "Raw";
    }
    // The switch has no default label, so a compiler that checks enum switches can point out a new
    // Fault without a name.
    return "?";
}

struct FaultServer::Impl {
    // Guards the flag, the folder, the maps, the port and the contents of the request records. It
    // is not held during socket calls, or one slow client would block the other connections and
    // the test.
    mutable std::mutex mutex;
    std::condition_variable changed;
    bool stopping = false;
    std::string root;
    std::map<std::string, FaultAnswer> faults;
    FaultAnswer defaultFault;
    std::map<std::string, uint64_t> holds;
    std::multiset<std::string> held; // paths of answers being held now
    std::map<std::string, size_t> redirects;
    // Shared, so that an answer still running can update its record after ClearRequests.
    std::vector<std::shared_ptr<FaultRequest>> requests;
    SocketHandle listenFd = kNoSocket;
    int port = -1;
    std::thread acceptor;
    struct Connection {
        std::thread thread;
        // Set by the connection thread as its last step; ReapFinished reads it to find threads it
        // can join without waiting long.
        std::shared_ptr<std::atomic<bool>> done;
    };
    // Touched only by the acceptor thread, so it needs no lock.
    std::vector<Connection> connections;

    void AcceptLoop();
    void ReapFinished(bool all);
    void Serve(SocketHandle fd);
    bool ReadHead(SocketHandle fd, std::string& head);
    bool SendAll(SocketHandle fd, const char* data, size_t size);
    bool SendText(SocketHandle fd, const std::string& text) {
        return SendAll(fd, text.data(), text.size());
    }
    bool SendRange(SocketHandle fd, FaultRequest& record, const BodySource& body, uint64_t from,
                   uint64_t to, bool chunked);
    bool Pause(int ms); // false when stopping
    bool Hold(const std::string& path);
    std::shared_ptr<FaultRequest> Record(FaultRequest request);
    void SetStatus(FaultRequest& record, int status);
};

bool FaultServer::Impl::Pause(int ms) {
    // wait_for returns the value of the predicate: a full pause gives true here, a stop gives
    // false. Holds and releases notify the same variable, and the predicate sends such wake-ups
    // back to wait for the remaining time.
    std::unique_lock<std::mutex> lock(mutex);
    return !changed.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping; });
}

bool FaultServer::Impl::Hold(const std::string& path) {
    std::unique_lock<std::mutex> lock(mutex);
    // Two answers for one path can be held together, so held is a multiset and the iterator
    // removes just this entry. The entry goes in before the notification because WaitUntilHeld
    // looks for it. If ReleaseHolds ran after Serve read the hold, the path is gone from holds and
    // the wait ends at once.
    const auto mark = held.insert(path);
    changed.notify_all();
    changed.wait(lock, [&] { return stopping || !holds.contains(path); });
    held.erase(mark);
    return !stopping;
}

std::shared_ptr<FaultRequest> FaultServer::Impl::Record(FaultRequest request) {
    auto shared = std::make_shared<FaultRequest>(std::move(request));
    std::lock_guard<std::mutex> lock(mutex);
    requests.push_back(shared);
    return shared;
}

void FaultServer::Impl::SetStatus(FaultRequest& record, int status) {
    std::lock_guard<std::mutex> lock(mutex);
    record.status = status;
}

bool FaultServer::Impl::ReadHead(SocketHandle fd, std::string& head) {
    char buffer[4096];
    while (head.find("\r\n\r\n") == std::string::npos) {
        if (head.size() > kMaxHead)
            return false;
        const int ready = PollSocket(fd, POLLIN, kPollMs);
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (stopping)
                return false;
        }
        if (ready <= 0)
            continue;
        const long got = ReceiveSome(fd, buffer, sizeof buffer);
        if (got <= 0)
            return false;
        head.append(buffer, static_cast<size_t>(got));
    }
    return true;
}

bool FaultServer::Impl::SendAll(SocketHandle fd, const char* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        const int ready = PollSocket(fd, POLLOUT, kPollMs);
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (stopping)
                return false;
        }
        if (ready <= 0)
            continue;
        const long sent = SendSome(fd, data + done, size - done);
        if (sent <= 0)
            return false;
        // The socket may take only part of the data; the next round goes on behind it.
        done += static_cast<size_t>(sent);
    }
    return true;
}

bool FaultServer::Impl::SendRange(SocketHandle fd, FaultRequest& record, const BodySource& body,
                                  uint64_t from, uint64_t to, bool chunked) {
    std::string buffer;
    for (uint64_t offset = from; offset < to;) {
        const size_t count = static_cast<size_t>(std::min<uint64_t>(kChunk, to - offset));
        // Also drops the chunk framing that the previous round put around its data.
        buffer.resize(count);
        if (!body.read(offset, buffer.data(), count))
            return false;
        // A full block goes out as "10000\r\n" (65536 in hex), the data and "\r\n". The closing
        // chunk of size zero is not written here, so a chunked answer stays unfinished even when
        // all its data was sent.
        if (chunked) {
            char size[32];
            std::snprintf(size, sizeof size, "%zx\r\n", count);
            buffer = size + buffer + "\r\n";
        }
        if (!SendAll(fd, buffer.data(), buffer.size()))
            return false;
        offset += count;
        // The record takes the position in the body, not a sum, so a second range continues the
        // count: a stall at 100 of 300 shows 100 during the pause and 300 at the end. Chunk
        // framing and the extra bytes of ExtraBytes are not counted.
        std::lock_guard<std::mutex> lock(mutex);
        record.bodyBytesSent = offset;
    }
    return true;
}

void FaultServer::Impl::Serve(SocketHandle fd) {
    std::string head;
    // A connection that ends before the blank line, or whose first line lacks two spaces, gets no
    // answer and leaves no record.
    if (!ReadHead(fd, head))
        return;
    const size_t lineEnd = head.find("\r\n");
    const std::string line = head.substr(0, lineEnd);
    const size_t space1 = line.find(' ');
    const size_t space2 = line.find(' ', space1 + 1);
    if (space1 == std::string::npos || space2 == std::string::npos)
        return;
    FaultRequest request;
    // For "GET /a%20b?x=1 HTTP/1.1" the target is "/a%20b?x=1" and the path is "/a b". The query
    // is cut off before decoding, so an encoded question mark stays part of the path.
    request.target = line.substr(space1 + 1, space2 - space1 - 1);
    request.path = PercentDecode(request.target.substr(0, request.target.find('?')));
    const std::string path = request.path;
    const std::shared_ptr<FaultRequest> shared = Record(request);
    FaultRequest& record = *shared;

    FaultAnswer answer;
    std::optional<uint64_t> hold;
    std::string folder;
    bool redirectBudgetLeft = true;
    {
        // Everything the answer depends on is copied in this block. The lock must be gone
        // afterwards, because SetStatus, SendRange, Pause and Hold take the same mutex.
        std::lock_guard<std::mutex> lock(mutex);
        if (auto it = faults.find(path); it != faults.end())
            answer = it->second;
        else
            answer = defaultFault;
        if (auto it = holds.find(path); it != holds.end())
            hold = it->second;
        folder = root;
        // This request is counted before the comparison: the 200th still gets a 302, the 201st and
        // later ones a 500.
        if (answer.fault == Fault::RedirectLoop)
            redirectBudgetLeft = ++redirects[path] <= kRedirectLimit;
    }

    auto answerStatus = [&](int status, const std::string& extraHeaders) {
        SetStatus(record, status);
        const std::string text = "status " + std::to_string(status) + "\n";
        SendText(fd, "HTTP/1.1 " + std::to_string(status) + " " + ReasonPhrase(status) +
                         "\r\nContent-Type: text/plain\r\nContent-Length: " +
                         std::to_string(text.size()) + "\r\n" + extraHeaders +
                         "Connection: close\r\n\r\n" + text);
    };
    // The text goes out with nothing added, and SetStatus is not called, so the record keeps
    // status 0.
    if (answer.fault == Fault::Raw) {
        SendText(fd, answer.body.value_or(""));
        return;
    }
    if (answer.fault == Fault::Status) {
        answerStatus(answer.status, "");
        return;
    }
    if (answer.fault == Fault::RedirectLoop) {
        // Location repeats the target as sent, query and escapes included, so the client returns
        // to the same path and the same counter.
        if (redirectBudgetLeft)
            answerStatus(302, "Location: " + request.target + "\r\n");
        else
            answerStatus(500, "");
        return;
    }

    std::optional<BodySource> body;
    // A body in the answer replaces the file whatever the fault, and then the folder need not
    // contain the path at all.
    if (answer.body)
        body = FixedBody(*answer.body);
    else if (const std::string file = FileBelow(folder, path); !file.empty())
        body = FileBody(file);
    if (!body) {
        answerStatus(404, "");
        return;
    }

    const uint64_t size = body->size;
    // Keeps the cut inside the body: with 500 bytes asked of a 300-byte body all 300 are sent, and
    // CutAfter then gives a complete answer.
    const uint64_t at = std::min(answer.bytes, size);
    std::string headers = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n";
    if (answer.fault == Fault::ChunkedCut)
        headers += "Transfer-Encoding: chunked\r\n";
    else if (answer.fault != Fault::UnframedCut)
        headers += "Content-Length: " + std::to_string(size) + "\r\n";
    headers += "Connection: close\r\n\r\n";
    // Set before sending, so the record shows 200 even when the client leaves during the head.
    SetStatus(record, 200);
    if (!SendText(fd, headers))
        return;

    // The faults handled here return, so a hold on their path has no effect. Only None and
    // ExtraBytes go on to the code below.
    switch (answer.fault) {
    case Fault::CutAfter:
    case Fault::UnframedCut:
        SendRange(fd, record, *body, 0, at, false);
        return;
    case Fault::ChunkedCut:
        SendRange(fd, record, *body, 0, at, true);
        return;
    case Fault::Stall:
    case Fault::StallThenClose:
        if (!SendRange(fd, record, *body, 0, at, false) || !Pause(answer.stallMs) ||
            answer.fault == Fault::StallThenClose)
            return;
        SendRange(fd, record, *body, at, size, false);
        return;
    default:
        break;
    }

    uint64_t sent = 0;
    if (hold) {
        // Never past the last byte: a complete body would let the client finish.
        const uint64_t stop = size == 0 ? 0 : std::min(*hold, size - 1);
        // With a 10-byte body, a hold at 4 stops after 4 bytes and a hold at 50 after 9. The bytes
        // are in the record before Hold announces the answer, so a test can read bodyBytesSent as
        // soon as WaitUntilHeld returns true.
        if (!SendRange(fd, record, *body, 0, stop, false) || !Hold(path))
            return;
        sent = stop;
    }
    if (!SendRange(fd, record, *body, sent, size, false))
        return;
    if (answer.fault == Fault::ExtraBytes)
        SendText(fd, std::string(answer.bytes, 'X'));
}

// Called from AcceptLoop only: for finished threads at each new connection, so that they do not
// pile up, and for all of them at the end.
void FaultServer::Impl::ReapFinished(bool all) {
    for (auto it = connections.begin(); it != connections.end();) {
        if (all || *it->done) {
            it->thread.join();
            it = connections.erase(it);
        } else {
            ++it;
        }
    }
}

void FaultServer::Impl::AcceptLoop() {
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (stopping)
                break;
        }
        if (PollSocket(listenFd, POLLIN, kPollMs) <= 0)
            continue;
        const SocketHandle fd = AcceptConnection(listenFd);
        if (fd == kNoSocket)
            continue;
        ReapFinished(false);
        auto done = std::make_shared<std::atomic<bool>>(false);
        connections.push_back({std::thread([this, fd, done] {
                                   Serve(fd);
                                   ShutdownAndClose(fd);
                                   *done = true;
                               }),
                               done});
    }
    // The connection threads see the same flag, and Stop wakes those in Hold or Pause, so these
    // joins come to an end.
    ReapFinished(true);
}

FaultServer::FaultServer() : m_impl(std::make_unique<Impl>()) {}

FaultServer::~FaultServer() {
    Stop();
}

bool FaultServer::Start() {
    // Allows a second Start on the same object. Faults, holds and recorded requests outlive the
    // restart, while the port is chosen anew.
    Stop();
    int port = -1;
    const SocketHandle fd = OpenLoopbackListener(64, port);
    if (fd == kNoSocket)
        return false;
    {
        std::lock_guard<std::mutex> lock(m_impl->mutex);
        m_impl->stopping = false;
        m_impl->listenFd = fd;
        m_impl->port = port;
    }
    // The thread works on a plain pointer; the destructor calls Stop, which joins it before m_impl
    // is destroyed.
    m_impl->acceptor = std::thread([impl = m_impl.get()] { impl->AcceptLoop(); });
    return true;
}

void FaultServer::Stop() {
    {
        // The flag changes under the mutex, so a waiter cannot miss it between its test and its
        // sleep. The listening socket is closed only after the join, because AcceptLoop uses it
        // without a lock.
        std::lock_guard<std::mutex> lock(m_impl->mutex);
        m_impl->stopping = true;
    }
    m_impl->changed.notify_all();
    if (m_impl->acceptor.joinable())
        m_impl->acceptor.join();
    if (m_impl->listenFd != kNoSocket) {
        CloseSocket(m_impl->listenFd);
        m_impl->listenFd = kNoSocket;
    }
}

void FaultServer::ServeFolder(const std::string& hostDir) {
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    m_impl->root = hostDir;
}

void FaultServer::SetFault(const std::string& path, const FaultAnswer& answer) {
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    m_impl->faults[path] = answer;
    m_impl->redirects.erase(path);
}

void FaultServer::SetDefaultFault(const FaultAnswer& answer) {
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    m_impl->defaultFault = answer;
}

void FaultServer::ClearFaults() {
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    m_impl->faults.clear();
    m_impl->defaultFault = FaultAnswer();
    m_impl->redirects.clear();
}

void FaultServer::HoldAt(const std::string& path, uint64_t bytes) {
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    m_impl->holds[path] = bytes;
}

bool FaultServer::WaitUntilHeld(const std::string& path, std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(m_impl->mutex);
    // An answer that is already held satisfies this at once, so the call may come after the client
    // has reached the hold.
    return m_impl->changed.wait_for(lock, limit, [&] { return m_impl->held.contains(path); });
}

void FaultServer::ReleaseHolds() {
    {
        std::lock_guard<std::mutex> lock(m_impl->mutex);
        m_impl->holds.clear();
    }
    m_impl->changed.notify_all();
}

int FaultServer::Port() const {
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    return m_impl->port;
}

std::string FaultServer::Url() const {
    return "http://127.0.0.1:" + std::to_string(Port()) + "/";
}

std::vector<FaultRequest> FaultServer::Requests() const {
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    std::vector<FaultRequest> copy;
    // Copies the records themselves, not the pointers, since serving threads may still be changing
    // them.
    for (const auto& request : m_impl->requests)
        copy.push_back(*request);
    return copy;
}

size_t FaultServer::RequestCount(const std::string& path) const {
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    return static_cast<size_t>(std::count_if(m_impl->requests.begin(), m_impl->requests.end(),
                                             [&](const auto& r) { return r->path == path; }));
}

void FaultServer::ClearRequests() {
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    m_impl->requests.clear();
}

} // namespace testsupport
