#pragma once
// A SHA-256 taken on a thread of its own from copies of the pieces it is fed, so that
// the digest of a large download overlaps its transfer instead of lengthening it. At
// most kQueuedBytes wait to be digested; the feeder waits for room beyond that. Made
// without its thread (for a small body, where one would cost more than it saves), or
// where no thread can be made, it digests each piece as it comes.
#include "platform/Sha256.h"
#include "platform/Thread.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

class Sha256OnTheSide {
public:
    static constexpr size_t kQueuedBytes = 8 * 1024 * 1024;

    explicit Sha256OnTheSide(bool onItsOwnThread = true);
    ~Sha256OnTheSide(); // drops what waits and ends the thread
    Sha256OnTheSide(const Sha256OnTheSide&) = delete;
    Sha256OnTheSide& operator=(const Sha256OnTheSide&) = delete;

    void Update(const void* data, size_t size);
    // Waits until every piece is digested; as Sha256Stream::Finish. Call once.
    bool Finish(uint8_t (&digest)[platform::kSha256Size]);

private:
    unsigned Run();
    void End(bool dropWaiting);

    platform::Sha256Stream m_sha; // fed on the thread only, once it runs
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::vector<char>> m_waiting;
    std::vector<std::vector<char>> m_spare; // rooms of digested pieces, used again
    size_t m_queued = 0;
    bool m_ending = false;
    bool m_threaded = false;
    platform::WorkerThread m_thread; // last: ends before the members it uses
};
