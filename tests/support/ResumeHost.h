#pragma once
// A resource host on 127.0.0.1 for interrupted downloads: per path a body with its
// validators (ETag, Last-Modified), how it treats Range and If-Range, answers cut
// (with or without a stall first) after given byte counts, and a change of the body
// after a given answer. It counts the body bytes it sends and the connections it
// accepts. One request per connection, served one after another or (ServeTogether)
// each connection on a thread of its own; the shared socket calls of Sockets.h.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace testsupport {

enum class RangeHandling {
    Honour, // 206 for "bytes=N-" and "bytes=N-M" when If-Range (if sent) names the current entity
    Ignore, // always the whole body, 200
    IgnoreValidator, // 206 for any "bytes=N-", whatever If-Range says
    AnswerWhole,     // says "Accept-Ranges: bytes", yet answers every range with 200, whole
};

struct ResumeFile {
    std::string body;
    std::string etag;         // sent as is ("\"v1\""); "" for none
    std::string lastModified; // "" for none
    RangeHandling range = RangeHandling::Honour;
};

// A generated body of size bytes, told apart from the other versions by seed.
ResumeFile GeneratedVersion(uint64_t size, char seed, const std::string& etag,
                            const std::string& lastModified = "",
                            RangeHandling range = RangeHandling::Honour);

// One answer cut short: after `bytes` body bytes, the host waits `stallMs`, then closes.
struct AnswerCut {
    uint64_t bytes = 0;
    int stallMs = 0;
};

struct ResumeRequest {
    std::string path;
    std::string range;   // the Range header, "" when none
    std::string ifRange; // the If-Range header, "" when none
    int status = 0;
    uint64_t bodyBytesSent = 0;
};

class ResumeHost {
public:
    ResumeHost();
    ~ResumeHost();
    ResumeHost(const ResumeHost&) = delete;
    ResumeHost& operator=(const ResumeHost&) = delete;

    // Before Start: connections are served at the same time (a client with several).
    void ServeTogether();
    bool Start();
    void Stop();
    std::string Url() const; // "http://127.0.0.1:PORT/"

    void SetFile(const std::string& path, const ResumeFile& file);
    // The next answers for path are cut, one cut per answer, in order.
    void CutAnswers(const std::string& path, const std::vector<AnswerCut>& cuts);
    // Once the given number of answers for path were sent, path serves `next`.
    void ChangeAfterAnswers(const std::string& path, size_t answers, const ResumeFile& next);

    std::vector<ResumeRequest> Requests(const std::string& path) const;
    uint64_t BodyBytesSent(const std::string& path) const;
    size_t Connections() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace testsupport
