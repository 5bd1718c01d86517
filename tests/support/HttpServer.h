#pragma once
// An in-process HTTP/1.1 server on 127.0.0.1 with an ephemeral port, for tests that run
// the real transfer code. It serves a host folder as a static tree and lets a test
// override single paths (status, redirect, fixed or generated body, no length, early
// close, extra bytes, delay). Every request is recorded. Thread-safe; the destructor
// stops it.
//
// RawServer, below, answers every connection with fixed bytes: for answers that are not
// HTTP at all.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

struct HttpRequestRecord {
    std::string method;
    std::string target; // as sent: still percent-encoded, with the query
    std::string path;   // decoded, without the query
    std::vector<std::pair<std::string, std::string>> headers;
    std::chrono::steady_clock::time_point at; // when it arrived

    // First value of a header (name compared without case), "" when absent.
    std::string Header(const std::string& name) const;
};

// How one path is answered instead of from the served folder. Fields combine: a route
// may carry a body and a status, or be chunked and delayed.
struct HttpRoute {
    int status = 200;
    std::optional<std::string> body;       // fixed body; else the served file, if any
    std::optional<uint64_t> generatedSize; // body of this many GeneratedByte() bytes
    std::string redirectTo;                // answer with Location (status 302 unless 3xx)
    bool chunked = false;                  // no Content-Length, chunked transfer coding
    std::optional<uint64_t> closeAfter;    // announce the full length, send this many, close
    uint64_t extraBytes = 0;               // send this many bytes more than announced
    int delayMs = 0;                       // wait before answering (cut short by Stop)
    std::string contentType = "application/octet-stream";     // text/* may be compressed
    std::vector<std::pair<std::string, std::string>> headers; // extra response headers
};

class HttpServer {
public:
    HttpServer();
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Binds 127.0.0.1 on an ephemeral port and serves on a thread until Stop. True when
    // the server is accepting connections.
    bool Start();
    void Stop();

    // Before Start: every answer closes its connection (no keep-alive).
    void CloseAfterEveryAnswer();

    // Serves the files below hostDir at "/<relative path>" (GET only). Paths with ".."
    // and folders answer 404.
    void ServeFolder(const std::string& hostDir);

    // Per-path overrides; path is the decoded path without the query ("/a b/c.txt").
    void SetRoute(const std::string& path, const HttpRoute& route);
    void ClearRoute(const std::string& path);
    void SetBody(const std::string& path, const std::string& body, int status = 200);
    void SetStatus(const std::string& path, int status);
    void SetRedirect(const std::string& path, const std::string& location, int status = 302);
    // The next `count` requests, whatever their path, answer `status` with these headers
    // and a short body: a host too busy to serve (503 with Retry-After, 429, ...).
    void AnswerBusy(size_t count, int status,
                    const std::vector<std::pair<std::string, std::string>>& headers = {});
    // Requests still to be answered busy.
    size_t BusyLeft() const;

    int Port() const;
    std::string Url() const; // "http://127.0.0.1:PORT/"

    std::vector<HttpRequestRecord> Requests() const;
    size_t RequestCount(const std::string& path) const; // by decoded path
    // Connections that carried at least one request (told apart by the client's port).
    size_t Connections() const;
    void ClearRequests();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// Byte i of a generated body (a fixed, non-repeating-looking pattern) and a whole
// generated body for comparison.
char GeneratedByte(uint64_t index);
std::string GeneratedContent(uint64_t size);

// Answers every connection with the same bytes (after reading the request head), then
// closes it. An empty answer closes without a byte.
class RawServer {
public:
    explicit RawServer(std::string answer);
    ~RawServer();
    RawServer(const RawServer&) = delete;
    RawServer& operator=(const RawServer&) = delete;

    bool Start();
    void Stop();
    int Port() const;
    std::string Url() const; // "http://127.0.0.1:PORT/"
    int Connections() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace testsupport
