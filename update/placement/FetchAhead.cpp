#include "update/placement/FetchAhead.h"

#include "net/TransferPace.h"

#include <utility>

FetchAhead::~FetchAhead() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_closing = true;
    }
    m_stop = true;
    m_changed.notify_all();
    if (m_threadStarted)
        m_thread.Wait();
}

void FetchAhead::Start(const std::wstring& url) {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_givenUp || m_running || m_closing)
            return;
        m_url = url;
        m_running = true;
        ++m_started;
    }
    if (!m_threadStarted) {
        m_threadStarted = m_thread.Create([this] { return Run(); }, false);
        if (!m_threadStarted) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_url.clear();
            m_running = false;
            m_givenUp = true;
            return;
        }
    }
    m_changed.notify_all();
}

bool FetchAhead::Take(const std::wstring& url, HeldBody& body) {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_url.empty())
        return false;
    m_changed.wait(lock, [this] { return !m_running; });
    const bool asked = m_url == url;
    m_url.clear();
    if (!asked) {
        m_body = HeldBody(); // another file's: of no use any more
        return false;
    }
    if (m_result == HttpDownloader::SmallBody::Failed) {
        if (++m_failuresInARow >= kFailuresBeforeGivingUp)
            m_givenUp = true;
        return false;
    }
    m_failuresInARow = 0;
    if (m_result != HttpDownloader::SmallBody::Fetched)
        return false;
    body = std::move(m_body);
    return true;
}

size_t FetchAhead::Started() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_started;
}

bool FetchAhead::GivenUp() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_givenUp;
}

unsigned FetchAhead::Run() {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_closing || m_running; });
        if (m_closing)
            return 0;
        const std::wstring url = m_url;
        lock.unlock();
        RunPace().WaitWhilePaused(&m_stop);
        const uint64_t pausesBefore = RunPace().Pauses();
        HeldBody body;
        HttpDownloader::SmallBody result =
            m_transfer.FetchSmallBody(url, body, kStalledSeconds, m_stop);
        // Ended by a pause: no sign of a failing host; the file's own download fetches it.
        if (result == HttpDownloader::SmallBody::Failed && RunPace().Pauses() != pausesBefore)
            result = HttpDownloader::SmallBody::Other;
        lock.lock();
        m_result = result;
        m_body = std::move(body);
        m_running = false;
        m_changed.notify_all();
    }
}
