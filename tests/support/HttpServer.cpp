/*
 * Answers GET requests from canned routes or a served folder, on cpp-httplib's threads. Each
 * request goes through Handle, which records it, picks the answer under the mutex and then works
 * on copies, so a test may change routes while answers are under way. A chosen body becomes a
 * BodySource, a size plus a reader, which Send hands to the library as plain content, as chunks or
 * as a stream of announced length. Start puts the accept loop on its own thread; Stop wakes
 * delayed answers, ends the loop and joins it, leaving routes and records in place for another
 * Start.
 */
#include "tests/support/HttpServer.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <strings.h>
#include <thread>

namespace fs = std::filesystem;

namespace testsupport {

namespace {

constexpr size_t kChunk = 64 * 1024;

// A body to send: its size and a reader for any part of it.
struct BodySource {
    uint64_t size = 0;
    // Fills out with count bytes from offset, or returns false, on which Send's providers give up
    // the answer. Callers keep offset + count within size, as the fixed body does not check it.
    std::function<bool(uint64_t offset, char* out, size_t count)> read;
};

// The text sits behind a shared_ptr because the reader is copied into the library's callback and
// outlives this call.
BodySource FixedBody(std::string text) {
    auto shared = std::make_shared<const std::string>(std::move(text));
    return {shared->size(), [shared](uint64_t offset, char* out, size_t count) {
                std::copy_n(shared->data() + offset, count, out);
                return true;
            }};
}

BodySource GeneratedBody(uint64_t size) {
    return {size, [](uint64_t offset, char* out, size_t count) {
                for (size_t i = 0; i < count; ++i)
                    out[i] = GeneratedByte(offset + i);
                return true;
            }};
}

std::optional<BodySource> FileBody(const fs::path& file) {
    std::error_code ec;
    if (!fs::is_regular_file(file, ec))
        return std::nullopt;
    uint64_t size = fs::file_size(file, ec);
    if (ec)
        return std::nullopt;
    // std::function needs a copyable callable, and neither a stream nor a mutex can be copied, so
    // both are shared.
    auto stream = std::make_shared<std::ifstream>(file, std::ios::binary);
    auto lock = std::make_shared<std::mutex>();
    if (!*stream)
        return std::nullopt;
    return BodySource{size, [stream, lock](uint64_t offset, char* out, size_t count) {
                          std::lock_guard<std::mutex> guard(*lock);
                          // A short read, as from a file that shrank, leaves fail bits set that
                          // would make later seeks fail.
                          stream->clear();
                          stream->seekg(static_cast<std::streamoff>(offset));
                          stream->read(out, static_cast<std::streamsize>(count));
                          return static_cast<size_t>(stream->gcount()) == count;
                      }};
}

// The decoded request path below the served folder, or nothing for paths that leave it.
std::optional<fs::path> FileBelow(const std::string& root, const std::string& path) {
    if (root.empty() || path.empty() || path[0] != '/')
        return std::nullopt;
    // Request paths and host folders are UTF-8 (on Windows a narrow path would be read in
    // the ANSI code page).
    const std::string below = path.substr(1);
    // Inner steps are resolved first: "a/../b.txt" becomes "b.txt" and passes, while
    // "a/../../b.txt" becomes "../b.txt" and is refused below.
    fs::path relative = fs::path(std::u8string(below.begin(), below.end())).lexically_normal();
    for (const auto& part : relative)
        if (part == "..")
            return std::nullopt;
    return fs::path(std::u8string(root.begin(), root.end())) / relative;
}

} // namespace

std::string HttpRequestRecord::Header(const std::string& name) const {
    for (const auto& [key, value] : headers)
        if (strcasecmp(key.c_str(), name.c_str()) == 0)
            return value;
    return "";
}

char GeneratedByte(uint64_t index) {
    // Mixes the position so that shifted or repeated blocks do not compare equal.
    uint64_t x = index * 0x9E3779B97F4A7C15ull;
    return static_cast<char>((x >> 56) ^ (index & 0xFF));
}

std::string GeneratedContent(uint64_t size) {
    std::string out(size, '\0');
    for (uint64_t i = 0; i < size; ++i)
        out[i] = GeneratedByte(i);
    return out;
}

struct HttpServer::Impl {
    // Guards the fields from stopping to peers. Start and Stop handle server, thread and port
    // without it, so one thread should do the starting and stopping.
    mutable std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    std::string root;
    std::map<std::string, HttpRoute> routes;
    size_t busyLeft = 0;
    HttpRoute busy;
    std::vector<HttpRequestRecord> requests;
    std::set<std::pair<std::string, int>> peers;
    std::unique_ptr<httplib::Server> server;
    std::thread thread;
    int port = -1;

    void Handle(const httplib::Request& req, httplib::Response& res);
    void Send(httplib::Response& res, const HttpRoute& route, BodySource body);
    bool Delay(int ms);
};

// True when the whole time passed, false when Stop came first: wait_for returns the predicate's
// value, negated here. With stopping already set it returns at once.
bool HttpServer::Impl::Delay(int ms) {
    std::unique_lock<std::mutex> lock(mutex);
    return !wake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping; });
}

void HttpServer::Impl::Handle(const httplib::Request& req, httplib::Response& res) {
    HttpRequestRecord record{
        req.method, req.target, req.path, {}, std::chrono::steady_clock::now()};
    for (const auto& [key, value] : req.headers)
        record.headers.emplace_back(key, value);

    std::optional<HttpRoute> route;
    std::string folder;
    {
        // One lock covers the record, the choice and the countdown, so concurrent requests cannot
        // use up the same busy answer. Delay takes this mutex too, and it is not recursive, so
        // waiting has to come after this block.
        std::lock_guard<std::mutex> lock(mutex);
        requests.push_back(std::move(record));
        peers.emplace(req.remote_addr, req.remote_port);
        auto it = routes.find(req.path);
        // Busy answers come before routes: after AnswerBusy(2, 503) the next two requests get 503
        // whatever their path, and the third gets its route or file.
        if (busyLeft > 0) {
            --busyLeft;
            route = busy;
        } else if (it != routes.end()) {
            route = it->second;
        }
        folder = root;
    }

    if (route && route->delayMs > 0 && !Delay(route->delayMs)) {
        res.status = 503;
        return;
    }
    if (route)
        for (const auto& [key, value] : route->headers)
            res.set_header(key.c_str(), value);
    if (route && !route->redirectTo.empty()) {
        // The default status 200 becomes 302; a 301 or 307 stays as given.
        int status = route->status >= 300 && route->status < 400 ? route->status : 302;
        res.set_redirect(route->redirectTo, status);
        return;
    }

    // The first source that fits wins: fixed body, generated body, file. A route that sets neither
    // body still serves the file, with the route's own status, chunking or cut.
    std::optional<BodySource> body;
    if (route && route->body)
        body = FixedBody(*route->body);
    else if (route && route->generatedSize)
        body = GeneratedBody(*route->generatedSize);
    else if (auto file = FileBelow(folder, req.path))
        body = FileBody(*file);

    // Reached by a status-only route without a file, and by a missing file or a folder, which
    // FileBody refuses.
    if (!body) {
        int status = route ? route->status : 404;
        res.status = status;
        res.set_content("status " + std::to_string(status) + "\n", "text/plain");
        return;
    }
    HttpRoute plain;
    Send(res, route ? *route : plain, std::move(*body));
}

void HttpServer::Impl::Send(httplib::Response& res, const HttpRoute& route, BodySource body) {
    // A 200 is left to the library, which makes it 206 for a request with a range, as
    // it sends only that range.
    if (route.status != 200)
        res.status = route.status;
    const uint64_t size = body.size;
    // Where sending stops, while the announced length stays size. With size 1000, a closeAfter of
    // 300 gives 300 and one of 5000 gives 1000.
    const uint64_t end = route.closeAfter ? std::min(size, *route.closeAfter) : size;
    // Copied because the library calls the providers after Handle has returned, when route no
    // longer exists.
    const std::optional<uint64_t> closeAfter = route.closeAfter;
    const uint64_t extra = route.extraBytes;

    if (route.chunked) {
        res.set_chunked_content_provider(
            route.contentType, [body, end, closeAfter](size_t offset, httplib::DataSink& sink) {
                // The library calls again with the offset reached so far. A 100000-byte body goes
                // out as 65536 and 34464 bytes, and the third call, at offset 100000, ends it.
                if (offset >= end) {
                    if (closeAfter)
                        return false; // drop the connection without the last chunk
                    sink.done();
                    return true;
                }
                std::string buffer(std::min<uint64_t>(kChunk, end - offset), '\0');
                if (!body.read(offset, buffer.data(), buffer.size()))
                    return false;
                return sink.write(buffer.data(), buffer.size());
            });
        return;
    }

    if (!closeAfter && extra == 0 && size <= kChunk && size > 0) {
        // Small plain bodies go out as content, so text/* may be compressed.
        std::string text(size, '\0');
        body.read(0, text.data(), size);
        res.set_content(text, route.contentType.c_str());
        return;
    }
    if (size == 0 && extra == 0) {
        res.set_content("", route.contentType.c_str());
        return;
    }
    res.set_content_provider(
        static_cast<size_t>(size), route.contentType,
        [body, size, end, closeAfter, extra](size_t offset, size_t, httplib::DataSink& sink) {
            if (offset >= end)
                return false; // early close: the rest of the announced body never comes
            std::string buffer(std::min<uint64_t>(kChunk, end - offset), '\0');
            if (!body.read(offset, buffer.data(), buffer.size()))
                return false;
            // The extra bytes ride on the last announced piece, since the library stops asking
            // once the length is reached: 70000 bytes with 10 extra go out as 65536 and 4474.
            if (!closeAfter && offset + buffer.size() == size)
                buffer.append(extra, 'X');
            return sink.write(buffer.data(), buffer.size());
        });
}

void HttpServer::AnswerBusy(size_t count, int status,
                            const std::vector<std::pair<std::string, std::string>>& headers) {
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    m_impl->busyLeft = count;
    m_impl->busy = HttpRoute();
    m_impl->busy.status = status;
    m_impl->busy.body = "busy\n";
    m_impl->busy.headers = headers;
}

size_t HttpServer::BusyLeft() const {
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    return m_impl->busyLeft;
}

HttpServer::HttpServer() : m_impl(std::make_unique<Impl>()) {}

HttpServer::~HttpServer() {
    Stop();
}

bool HttpServer::Start() {
    Stop();
    {
        std::lock_guard<std::mutex> lock(m_impl->mutex);
        m_impl->stopping = false;
    }
    m_impl->server = std::make_unique<httplib::Server>();
    // A client that keeps its connection gets every request answered on it.
    m_impl->server->set_keep_alive_max_count(100000);
    Impl* impl = m_impl.get();
    m_impl->server->Get(".*", [impl](const httplib::Request& req, httplib::Response& res) {
        impl->Handle(req, res);
    });
    m_impl->port = m_impl->server->bind_to_any_port("127.0.0.1");
    if (m_impl->port <= 0) {
        m_impl->server.reset();
        return false;
    }
    httplib::Server* server = m_impl->server.get();
    // Set when listen_after_bind returns, so the wait below also ends if the accept loop fails at
    // once and never reports running.
    auto ended = std::make_shared<std::atomic<bool>>(false);
    m_impl->thread = std::thread([server, ended] {
        server->listen_after_bind();
        *ended = true;
    });
    // The socket already listens; wait only until the accept loop reports running.
    while (!server->is_running() && !*ended)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (*ended) {
        Stop();
        return false;
    }
    return true;
}

// Delayed handlers are woken first, because the library's loop waits for its running handlers
// before it returns. The server is destroyed only after the join, as the thread uses it through a
// raw pointer.
void HttpServer::Stop() {
    {
        std::lock_guard<std::mutex> lock(m_impl->mutex);
        m_impl->stopping = true;
    }
    m_impl->wake.notify_all();
    if (m_impl->server)
        m_impl->server->stop();
    if (m_impl->thread.joinable())
        m_impl->thread.join();
    m_impl->server.reset();
}

void HttpServer::ServeFolder(const std::string& hostDir) {
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    m_impl->root = hostDir;
}

void HttpServer::SetRoute(const std::string& path, const HttpRoute& route) {
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    m_impl->routes[path] = route;
}

void HttpServer::ClearRoute(const std::string& path) {
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    m_impl->routes.erase(path);
}

void HttpServer::SetBody(const std::string& path, const std::string& body, int status) {
    HttpRoute route;
    route.body = body;
    route.status = status;
    SetRoute(path, route);
}

// Sets no body, so a served file at this path is still sent, but with this status.
void HttpServer::SetStatus(const std::string& path, int status) {
    HttpRoute route;
    route.status = status;
    SetRoute(path, route);
}

void HttpServer::SetRedirect(const std::string& path, const std::string& location, int status) {
    HttpRoute route;
    route.redirectTo = location;
    route.status = status;
    SetRoute(path, route);
}

int HttpServer::Port() const {
    return m_impl->port;
}

std::string HttpServer::Url() const {
    return "http://127.0.0.1:" + std::to_string(m_impl->port) + "/";
}

// Returns a copy, so a test can walk it while requests keep arriving.
std::vector<HttpRequestRecord> HttpServer::Requests() const {
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    return m_impl->requests;
}

size_t HttpServer::RequestCount(const std::string& path) const {
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    return static_cast<size_t>(
        std::count_if(m_impl->requests.begin(), m_impl->requests.end(),
                      [&](const HttpRequestRecord& r) { return r.path == path; }));
}

// peers is a set of address and port pairs, so ten requests on one kept-alive connection count
// once.
size_t HttpServer::Connections() const {
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    return m_impl->peers.size();
}

void HttpServer::ClearRequests() {
    std::lock_guard<std::mutex> lock(m_impl->mutex);
    m_impl->requests.clear();
    m_impl->peers.clear();
}

} // namespace testsupport
