#pragma once
// The next queued file fetched on a second connection while the current one is fetched
// on the first, so that each file's round trip to the host overlaps the next one's.
// Only a body that the file's own download would keep in memory is taken from it (an
// answer 200 announcing an uncoded body below kMinResumableSize); for anything else the
// file is downloaded as usual, with its retries, reports and progress. Nothing of a
// fetch ahead is written, shown or logged. After two fetches ahead in a row that failed
// (a host that refuses a second connection, or one that is failing), no more start.
#include "net/HttpDownloader.h"
#include "platform/Thread.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>

class FetchAhead {
public:
    // A fetch ahead that moves nothing this long is given up; the file's own download
    // then waits as patiently as any.
    static constexpr long kStalledSeconds = 3;
    static constexpr int kFailuresBeforeGivingUp = 2;

    FetchAhead() = default;
    ~FetchAhead(); // stops a fetch under way and waits for its end
    FetchAhead(const FetchAhead&) = delete;
    FetchAhead& operator=(const FetchAhead&) = delete;

    // Starts fetching url, unless a fetch is under way or fetching ahead was given up.
    // The thread starts with the first fetch.
    void Start(const std::wstring& url);
    // Waits for the end of the last fetch started, and answers whether it was of url and
    // brought its body (then in body). False at once when none was started.
    bool Take(const std::wstring& url, HeldBody& body);

    // For tests: the fetches started so far, and whether no more will start.
    size_t Started();
    bool GivenUp();

private:
    unsigned Run();

    HttpDownloader m_transfer; // the second connection, kept from fetch to fetch
    platform::WorkerThread m_thread;
    bool m_threadStarted = false;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::wstring m_url;     // the fetch asked last; "" when none is asked or unanswered
    bool m_running = false; // m_url is asked and not answered yet
    HttpDownloader::SmallBody m_result = HttpDownloader::SmallBody::Failed;
    HeldBody m_body;
    size_t m_started = 0;
    int m_failuresInARow = 0;
    bool m_givenUp = false;
    bool m_closing = false;
};
