#pragma once
// Bounds how often pages may hand addresses to the desktop's browser: a page that opens
// windows in a loop must not start browsers in a loop. Only hand-offs that happened
// count; an address refused or a browser that did not start uses up nothing.
#include <chrono>
#include <deque>

class HandOffLimiter {
public:
    using Clock = std::chrono::steady_clock;

    HandOffLimiter(size_t maxPerWindow, Clock::duration window)
        : m_max(maxPerWindow), m_window(window) {}

    // True when one more hand-off fits into the window ending at now.
    bool HasRoom(Clock::time_point now);
    // Counts a hand-off made at now.
    void Count(Clock::time_point now);

private:
    void Forget(Clock::time_point now);

    size_t m_max;
    Clock::duration m_window;
    std::deque<Clock::time_point> m_recent;
};
