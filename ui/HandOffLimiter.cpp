/*
 * Keeps hand-off times oldest first, so expired ones leave from the front; one exactly m_window
 * old has expired.
 */
#include "ui/HandOffLimiter.h"

void HandOffLimiter::Forget(Clock::time_point now) {
    while (!m_recent.empty() && now - m_recent.front() >= m_window)
        m_recent.pop_front();
}

bool HandOffLimiter::HasRoom(Clock::time_point now) {
    Forget(now);
    return m_recent.size() < m_max;
}

void HandOffLimiter::Count(Clock::time_point now) {
    Forget(now);
    m_recent.push_back(now);
}
