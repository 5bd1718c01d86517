/*
 * Serves in-memory files over hand-written HTTP, one request per connection, with byte ranges,
 * scripted cuts and versions that change between answers. Loop accepts on its own thread and runs
 * Serve there or, with together, on a thread per connection. Serve records the request and copies
 * file and cut under the mutex, sends without it, then calls finish, which stores the result and
 * applies due changes. Requests and BodyBytesSent wait for answers under way before they read the
 * record. Stop sets the flag that the polling loops check, wakes waiters and joins.
 */
#include "tests/support/ResumeHost.h"

#include "tests/support/HttpServer.h"
#include "tests/support/Sockets.h"

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

namespace testsupport {

namespace {

// Limits how long a polling loop waits before it checks for a stop.
constexpr int kPollMs = 20;
constexpr size_t kChunk = 16 * 1024;

std::string HeaderValue(const std::string& head, const std::string& name) {
    size_t begin = head.find("\r\n");
    while (begin != std::string::npos && begin + 2 < head.size()) {
        begin += 2;
        const size_t end = head.find("\r\n", begin);
        const std::string line = head.substr(begin, end - begin);
        const size_t colon = line.find(':');
        // The length check comes first: it keeps std::equal inside the line and stops a longer
        // header name with the same start from matching.
        if (colon != std::string::npos && colon == name.size() &&
            std::equal(name.begin(), name.end(), line.begin(), [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) ==
                       std::tolower(static_cast<unsigned char>(b));
            })) {
            size_t v = colon + 1;
            while (v < line.size() && line[v] == ' ')
                ++v;
            return line.substr(v);
        }
        begin = end;
    }
    return "";
}

} // namespace

struct ResumeHost::Impl {
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    bool stopping = false;
    SocketHandle listenFd = kNoSocket;
    int port = -1;
    std::thread thread;
    size_t connections = 0;
    struct Change {
        // Counted from the path's first answer, not from the call that added the change.
        size_t afterAnswers = 0;
        ResumeFile next;
    };
    std::map<std::string, ResumeFile> files;
    // Each request for the path takes one from the front; when none is left, answers go out whole.
    std::map<std::string, std::deque<AnswerCut>> cuts;
    std::map<std::string, std::vector<Change>> changes;
    std::map<std::string, size_t> answers;
    std::vector<ResumeRequest> requests;
    size_t finished = 0; // requests whose answer has ended
    bool together = false;
    // Touched only by Loop's thread, hence not locked.
    std::vector<std::thread> servers; // with together, one per connection

    void Loop();
    // The client may have every byte before the answer's thread records it: readers of
    // the record wait until each answer has ended (bounded, as a hung client would not).
    std::unique_lock<std::mutex> Settled() const {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait_for(lock, std::chrono::seconds(5),
                         [this] { return stopping || finished == requests.size(); });
        return lock;
    }
    void Serve(SocketHandle fd);
    bool Stopping() {
        std::lock_guard<std::mutex> lock(mutex);
        return stopping;
    }
    bool Pause(int ms) {
        std::unique_lock<std::mutex> lock(mutex);
        return !changed.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping; });
    }
    // Returns false on a stop or a failed send, when part of the data may already be out.
    bool SendAll(SocketHandle fd, const char* data, size_t size) {
        size_t done = 0;
        while (done < size) {
            if (PollSocket(fd, POLLOUT, kPollMs) <= 0) {
                if (Stopping())
                    return false;
                continue;
            }
            const long sent = SendSome(fd, data + done, size - done);
            if (sent <= 0)
                return false;
            done += static_cast<size_t>(sent);
        }
        return true;
    }
};

void ResumeHost::Impl::Loop() {
    while (!Stopping()) {
        if (PollSocket(listenFd, POLLIN, kPollMs) <= 0)
            continue;
        const SocketHandle fd = AcceptConnection(listenFd);
        if (fd == kNoSocket)
            continue;
        {
            std::lock_guard<std::mutex> lock(mutex);
            ++connections;
        }
        // Without together, the next client waits in the listener's queue until this answer has
        // ended.
        if (together) {
            servers.emplace_back([this, fd] {
                Serve(fd);
                ShutdownAndClose(fd);
            });
            continue;
        }
        Serve(fd);
        ShutdownAndClose(fd);
    }
    for (std::thread& server : servers)
        server.join();
    servers.clear();
}

void ResumeHost::Impl::Serve(SocketHandle fd) {
    std::string head;
    char buffer[4096];
    while (head.find("\r\n\r\n") == std::string::npos) {
        if (PollSocket(fd, POLLIN, kPollMs) <= 0) {
            if (Stopping())
                return;
            continue;
        }
        const long got = ReceiveSome(fd, buffer, sizeof buffer);
        if (got <= 0 || head.size() > 64 * 1024)
            return;
        head.append(buffer, static_cast<size_t>(got));
    }
    const size_t space1 = head.find(' ');
    const size_t space2 = head.find(' ', space1 + 1);
    if (space1 == std::string::npos || space2 == std::string::npos)
        return;
    std::string target = head.substr(space1 + 1, space2 - space1 - 1);
    ResumeRequest request;
    // "/a.bin?x=1" becomes "/a.bin". Nothing is decoded, so SetFile needs the path as the client
    // sends it.
    request.path = target.substr(0, target.find('?'));
    request.range = HeaderValue(head, "Range");
    request.ifRange = HeaderValue(head, "If-Range");

    ResumeFile file;
    bool known = false;
    std::optional<AnswerCut> cut;
    size_t index = 0;
    {
        std::lock_guard<std::mutex> lock(mutex);
        // An index, because with together other threads may grow the vector and move its elements.
        index = requests.size();
        requests.push_back(request);
        if (auto it = files.find(request.path); it != files.end()) {
            // A copy keeps the whole answer on one version, even if SetFile replaces the file
            // meanwhile.
            file = it->second;
            known = true;
        }
        if (auto it = cuts.find(request.path); it != cuts.end() && !it->second.empty()) {
            cut = it->second.front();
            it->second.pop_front();
        }
    }
    // A return below that skipped this would leave Settled waiting out its five seconds.
    auto finish = [&](int status, uint64_t sent) {
        std::lock_guard<std::mutex> lock(mutex);
        requests[index].status = status;
        requests[index].bodyBytesSent = sent;
        // A 404 counts too, so a change due after one answer can make an unknown path appear.
        const size_t done = ++answers[request.path];
        for (const Change& change : changes[request.path])
            if (change.afterAnswers == done)
                files[request.path] = change.next;
        ++finished;
        changed.notify_all();
    };
    if (!known) {
        const std::string notFound =
            "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        SendAll(fd, notFound.data(), notFound.size());
        finish(404, 0);
        return;
    }

    const uint64_t size = file.body.size();
    uint64_t from = 0;
    uint64_t to = size; // past the last byte sent
    bool ranged = false;
    const size_t dash = request.range.find('-');
    // In "bytes=100-" the digits start at 6 and the dash is at 9. "bytes=-500" has its dash at 6,
    // so it is not taken as a range and gets the whole file.
    if (file.range != RangeHandling::Ignore && file.range != RangeHandling::AnswerWhole &&
        request.range.rfind("bytes=", 0) == 0 && dash != std::string::npos && dash > 6) {
        const uint64_t asked = std::stoull(request.range.substr(6, dash - 6));
        const uint64_t last = dash + 1 < request.range.size()
                                  ? std::stoull(request.range.substr(dash + 1))
                                  : UINT64_MAX;
        // If-Range must equal the ETag or Last-Modified text exactly; a range sent without it
        // passes. On a mismatch the whole file goes out with 200, so the client does not join two
        // versions.
        const bool sameEntity =
            request.ifRange.empty() || file.range == RangeHandling::IgnoreValidator ||
            (!file.etag.empty() && request.ifRange == file.etag) ||
            (!file.lastModified.empty() && request.ifRange == file.lastModified);
        // A start at or past the end also gets 200 and the whole file. For "bytes=100-199" of 1000
        // bytes, from is 100 and to is 200. Testing last < size first keeps an open end,
        // UINT64_MAX, from overflowing in last + 1.
        if (asked < size && asked <= last && sameEntity) {
            ranged = true;
            from = asked;
            to = last < size ? last + 1 : size;
        }
    }
    const int status = ranged ? 206 : 200;
    std::string answer = "HTTP/1.1 " +
                         std::string(status == 206 ? "206 Partial Content" : "200 OK") +
                         "\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                         std::to_string(to - from) + "\r\n";
    // AnswerWhole announces ranges but answers 200; IgnoreValidator serves them unannounced.
    if (file.range == RangeHandling::Honour || file.range == RangeHandling::AnswerWhole)
        answer += "Accept-Ranges: bytes\r\n";
    if (status == 206)
        answer += "Content-Range: bytes " + std::to_string(from) + "-" + std::to_string(to - 1) +
                  "/" + std::to_string(size) + "\r\n";
    if (!file.etag.empty())
        answer += "ETag: " + file.etag + "\r\n";
    if (!file.lastModified.empty())
        answer += "Last-Modified: " + file.lastModified + "\r\n";
    answer += "Connection: close\r\n\r\n";
    if (!SendAll(fd, answer.data(), answer.size())) {
        finish(status, 0);
        return;
    }
    // The head keeps the full length, so the client can notice the cut. For a 1000-byte file asked
    // from 200 with a cut of 300, it announces 800 and sends bytes 200 to 499.
    const uint64_t end = cut ? std::min(to, from + cut->bytes) : to;
    uint64_t sent = 0;
    for (uint64_t offset = from; offset < end;) {
        const size_t count = static_cast<size_t>(std::min<uint64_t>(kChunk, end - offset));
        if (!SendAll(fd, file.body.data() + offset, count))
            break;
        offset += count;
        // A piece that fails partway is not counted.
        sent += count;
    }
    // The client waits here with the connection still open, as Loop closes it after Serve. finish
    // comes later still, so Requests waits for the stall as well.
    if (cut && cut->stallMs > 0)
        Pause(cut->stallMs);
    finish(status, sent);
}

ResumeFile GeneratedVersion(uint64_t size, char seed, const std::string& etag,
                            const std::string& lastModified, RangeHandling range) {
    std::string body = GeneratedContent(size);
    // Changes bytes 0, 97, 194 and so on, so versions with different seeds have the same length,
    // yet a mix of two can be told from either. Seed 0 leaves the content as generated.
    for (size_t i = 0; i < body.size(); i += 97)
        body[i] = static_cast<char>(body[i] ^ seed);
    return ResumeFile{body, etag, lastModified, range};
}

ResumeHost::ResumeHost() : m_impl(std::make_unique<Impl>()) {}

ResumeHost::~ResumeHost() {
    Stop();
}

// Loop reads the flag without the lock, so it has to be set before Start.
void ResumeHost::ServeTogether() {
    m_impl->together = true;
}

bool ResumeHost::Start() {
    Stop();
    int port = -1;
    const SocketHandle fd = OpenLoopbackListener(16, port);
    if (fd == kNoSocket)
        return false;
    m_impl->listenFd = fd;
    m_impl->port = port;
    {
        std::lock_guard<std::mutex> lock(m_impl->mutex);
        m_impl->stopping = false;
    }
    m_impl->thread = std::thread([impl = m_impl.get()] { impl->Loop(); });
    return true;
}

// The listener is closed only after the join, as Loop polls it. Files, cuts and records stay for
// another Start.
void ResumeHost::Stop() {
    {
        std::lock_guard<std::mutex> lock(m_impl->mutex);
        m_impl->stopping = true;
    }
    m_impl->changed.notify_all();
    if (m_impl->thread.joinable())
        m_impl->thread.join();
    if (m_impl->listenFd != kNoSocket)
        CloseSocket(m_impl->listenFd);
    m_impl->listenFd = kNoSocket;
}

std::string ResumeHost::Url() const {
    return "http://127.0.0.1:" + std::to_string(m_impl->port) + "/";
}

void ResumeHost::SetFile(const std::string& path, const ResumeFile& file) {
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    m_impl->files[path] = file;
}

void ResumeHost::CutAnswers(const std::string& path, const std::vector<AnswerCut>& cuts) {
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    m_impl->cuts[path].assign(cuts.begin(), cuts.end());
}

void ResumeHost::ChangeAfterAnswers(const std::string& path, size_t answers,
                                    const ResumeFile& next) {
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    // Counts from now: with 3 answers already given, a value of 2 takes effect after the fifth.
    m_impl->changes[path].push_back({answers + m_impl->answers[path], next});
}

std::vector<ResumeRequest> ResumeHost::Requests(const std::string& path) const {
    const auto lock = m_impl->Settled();
    std::vector<ResumeRequest> out;
    for (const ResumeRequest& r : m_impl->requests)
        if (r.path == path)
            out.push_back(r);
    return out;
}

// Takes no lock itself, since Requests locks the same non-recursive mutex.
uint64_t ResumeHost::BodyBytesSent(const std::string& path) const {
    uint64_t total = 0;
    for (const ResumeRequest& r : Requests(path))
        total += r.bodyBytesSent;
    return total;
}

// Counted on accept, so a connection that never sent a full request is included.
size_t ResumeHost::Connections() const {
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    return m_impl->connections;
}

} // namespace testsupport
