/*
 * Computes a SHA-256 either inline or on a worker thread fed through a queue. When threaded,
 * Update copies each piece into the queue, Run digests the pieces in order, and End signals the
 * worker and joins it. One mutex guards the queue, the spare buffers and the count, and one
 * condition variable wakes both sides.
 */
#include "update/signed/Sha256OnTheSide.h"

#include <cstring>
#include <utility>

Sha256OnTheSide::Sha256OnTheSide(bool onItsOwnThread) {
    m_threaded = onItsOwnThread && m_thread.Create([this] { return Run(); }, false);
}

Sha256OnTheSide::~Sha256OnTheSide() {
    End(true);
}

void Sha256OnTheSide::Update(const void* data, size_t size) {
    if (!m_threaded) {
        m_sha.Update(data, size);
        return;
    }
    std::unique_lock<std::mutex> lock(m_mutex);
    // A piece larger than kQueuedBytes could never fit, so it is let in once nothing is queued.
    m_changed.wait(lock, [&] { return m_queued == 0 || m_queued + size <= kQueuedBytes; });
    std::vector<char> piece;
    if (!m_spare.empty()) {
        piece = std::move(m_spare.back());
        m_spare.pop_back();
    }
    // The copy is made unlocked so that the worker can go on taking pieces meanwhile.
    lock.unlock();
    piece.resize(size);
    std::memcpy(piece.data(), data, size);
    lock.lock();
    m_queued += size;
    m_waiting.push_back(std::move(piece));
    m_changed.notify_all();
}

bool Sha256OnTheSide::Finish(uint8_t (&digest)[platform::kSha256Size]) {
    // Joining the worker first leaves m_sha to this thread alone.
    End(false);
    return m_sha.Finish(digest);
}

void Sha256OnTheSide::End(bool dropWaiting) {
    if (!m_threaded)
        return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_ending = true;
        if (dropWaiting)
            m_waiting.clear();
    }
    m_changed.notify_all();
    m_thread.Wait();
    // Makes the destructor's End return at once after Finish.
    m_threaded = false;
}

unsigned Sha256OnTheSide::Run() {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_ending || !m_waiting.empty(); });
        if (m_waiting.empty())
            return 0; // ending, and everything fed is digested
        std::vector<char> piece = std::move(m_waiting.front());
        m_waiting.pop_front();
        lock.unlock();
        m_sha.Update(piece.data(), piece.size());
        lock.lock();
        // Subtracted only after digesting, so the piece in hand still counts towards the limit.
        m_queued -= piece.size();
        m_spare.push_back(std::move(piece));
        m_changed.notify_all();
    }
}
