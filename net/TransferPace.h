#pragma once
// What every transfer of an update run shares, whichever connection it uses: the
// speed limit, pause and resume, and the count of body bytes received.
//
// The limit is kept by the transfers themselves: each piece of body a transfer takes
// is counted here, and the transfer waits until the run's rate allows it, so that the
// host's sending slows to the limit (the connections' buffers fill and the host waits).
// A pause ends the transfers under way at their next progress report (what arrived
// stays in their parts) and holds every transfer that would start, until resumed.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

class TransferPace {
public:
    using Clock = std::chrono::steady_clock;

    // Below this a limit is taken as this: a transfer that slow would be taken for a
    // stalled one.
    static constexpr uint64_t kLowestLimit = 1024;

    // The run's limit in bytes per second; 0: none.
    void SetLimit(uint64_t bytesPerSecond);
    uint64_t Limit() const { return _limit.load(std::memory_order_relaxed); }

    void Pause();
    void Resume();
    bool IsPaused() const { return _paused.load(std::memory_order_relaxed); }
    // Counts the pauses so far: a transfer that failed while this changed was ended by
    // a pause, not by the host.
    uint64_t Pauses() const { return _pauses.load(std::memory_order_relaxed); }
    // Returns at once when not paused, else when resumed, or when stop becomes true
    // (looked at a few times a second).
    void WaitWhilePaused(const std::atomic<bool>* stop = nullptr);

    // A transfer took bytes of body: counts them and, under a limit, waits until the
    // run's rate allows them. A pause or a change of the limit ends the wait early.
    void Received(size_t bytes);
    uint64_t ReceivedBytes() const { return _received.load(std::memory_order_relaxed); }

    // No limit, not paused (the counter keeps counting).
    void Reset(uint64_t limit);

private:
    std::atomic<uint64_t> _limit{0};
    std::atomic<bool> _paused{false};
    std::atomic<uint64_t> _pauses{0};
    std::atomic<uint64_t> _received{0};
    std::mutex _mutex;
    std::condition_variable _changed;
    // When the bytes taken so far are due under the limit.
    Clock::time_point _due{};
    uint64_t _generation = 0; // changes with every pause, resume and limit
};

// The one the process's transfers share.
TransferPace& RunPace();
