#include "net/TransferPace.h"

#include <algorithm>

namespace {

// How far the bytes may run ahead of the limit after a quiet while: a short burst, so
// that the rate over any few seconds stays at the limit.
constexpr auto kBurst = std::chrono::milliseconds(100);

} // namespace

TransferPace& RunPace() {
    static TransferPace pace;
    return pace;
}

void TransferPace::SetLimit(uint64_t bytesPerSecond) {
    const uint64_t limit = bytesPerSecond == 0 ? 0 : std::max(bytesPerSecond, kLowestLimit);
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _limit = limit;
        _due = Clock::now();
        ++_generation;
    }
    _changed.notify_all();
}

void TransferPace::Pause() {
    {
        std::lock_guard<std::mutex> lock(_mutex);
        if (_paused)
            return;
        _paused = true;
        ++_pauses;
        ++_generation;
    }
    _changed.notify_all();
}

void TransferPace::Resume() {
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _paused = false;
        _due = Clock::now();
        ++_generation;
    }
    _changed.notify_all();
}

void TransferPace::Reset(uint64_t limit) {
    Resume();
    SetLimit(limit);
}

void TransferPace::WaitWhilePaused(const std::atomic<bool>* stop) {
    std::unique_lock<std::mutex> lock(_mutex);
    while (_paused && !(stop && stop->load(std::memory_order_relaxed)))
        _changed.wait_for(lock, std::chrono::milliseconds(200));
}

void TransferPace::Received(size_t bytes) {
    _received.fetch_add(bytes, std::memory_order_relaxed);
    const uint64_t limit = Limit();
    if (limit == 0 || bytes == 0)
        return;
    std::unique_lock<std::mutex> lock(_mutex);
    const Clock::time_point now = Clock::now();
    // Time not used while nothing arrived is not saved up beyond a short burst.
    _due = std::max(_due, now - kBurst);
    _due += std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(static_cast<double>(bytes) / static_cast<double>(limit)));
    const Clock::time_point until = _due - kBurst;
    const uint64_t generation = _generation;
    _changed.wait_until(lock, until, [&] { return _generation != generation; });
}
