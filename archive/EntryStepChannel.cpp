/*
 * A bounded queue in which one mutex guards all state and one condition variable serves both
 * threads' waits.
 */
#include "archive/EntryStepChannel.h"

#include <utility>

bool EntryStepChannel::Take(EntryStep& step) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [this] { return m_cancelled || m_steps.size() < m_capacity; });
    if (m_cancelled)
        return false;
    m_steps.push_back(std::move(step));
    // A moved-from vector has unspecified contents, so it is emptied before reuse.
    step.bytes.clear();
    if (!m_spare.empty()) {
        step.bytes = std::move(m_spare.back());
        m_spare.pop_back();
    }
    lock.unlock();
    m_changed.notify_all();
    return true;
}

void EntryStepChannel::Close() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_closed = true;
    }
    m_changed.notify_all();
}

bool EntryStepChannel::Next(EntryStep& step) {
    std::unique_lock<std::mutex> lock(m_mutex);
    // The cap keeps spare buffers from piling up.
    if (step.bytes.capacity() > 0 && m_spare.size() < m_capacity)
        m_spare.push_back(std::move(step.bytes));
    m_changed.wait(lock, [this] { return m_cancelled || m_closed || !m_steps.empty(); });
    // After Close the steps still queued are delivered first; after Cancel none are.
    if (m_cancelled || m_steps.empty())
        return false;
    step = std::move(m_steps.front());
    m_steps.pop_front();
    lock.unlock();
    m_changed.notify_all();
    return true;
}

void EntryStepChannel::Cancel() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_cancelled = true;
        m_steps.clear();
    }
    m_changed.notify_all();
}
