/*
 * Runs one function on a thread that can start suspended and be waited for or left behind. The
 * object and the thread share a State, whose mutex guards the flags and whose condition variable
 * announces their changes. Create starts the thread, which waits at a gate until Resume or the
 * destructor opens it. Destruction joins the thread unless Abandon has detached it.
 */
#include "platform/Thread.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace platform {

namespace {
// Nothing resets this once it is set.
std::atomic<bool> g_anyAbandoned{false};
}

struct WorkerThread::State {
    std::mutex mutex;
    std::condition_variable changed;
    std::thread thread;
    bool created = false;
    bool resumed = false;
    bool cancelled = false; // destroyed before it was ever resumed
    bool finished = false;
    bool abandoned = false;
};

WorkerThread::WorkerThread() : m_state(std::make_shared<State>()) {}

WorkerThread::~WorkerThread() {
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        if (!m_state->created || m_state->abandoned)
            return;
        if (!m_state->resumed)
            m_state->cancelled = true;
    }
    m_state->changed.notify_all();
    // Joined without the mutex, which the worker needs to set finished.
    if (m_state->thread.joinable())
        m_state->thread.join();
}

bool WorkerThread::Create(std::function<unsigned()> proc, bool suspended) {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    if (m_state->created || !proc)
        return false;
    // Overwrites an earlier Resume, so a suspended worker must be resumed after Create.
    m_state->resumed = !suspended;
    // The thread's own reference keeps State alive when an abandoned worker outlives its object.
    std::shared_ptr<State> state = m_state;
    try {
        m_state->thread = std::thread([state, proc = std::move(proc)] {
            {
                std::unique_lock<std::mutex> gate(state->mutex);
                state->changed.wait(gate, [&] { return state->resumed || state->cancelled; });
                if (state->cancelled && !state->resumed) {
                    state->finished = true;
                    return;
                }
            }
            try {
                proc();
            } catch (...) {
                // A worker's failure is its result; it never takes the process down.
            }
            {
                std::lock_guard<std::mutex> done(state->mutex);
                state->finished = true;
            }
            state->changed.notify_all();
        });
    } catch (const std::system_error&) {
        // created stays false, so Wait and the destructor return at once.
        return false;
    }
    m_state->created = true;
    return true;
}

void WorkerThread::Resume() {
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->resumed = true;
    }
    m_state->changed.notify_all();
}

bool WorkerThread::IsRunning() const {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->created && !m_state->finished;
}

void WorkerThread::Wait() {
    std::unique_lock<std::mutex> lock(m_state->mutex);
    if (!m_state->created)
        return;
    // A suspended worker must be resumed first, or this wait doesn't end.
    m_state->changed.wait(lock, [&] { return m_state->finished; });
}

void WorkerThread::Abandon() {
    std::lock_guard<std::mutex> lock(m_state->mutex);
    if (!m_state->created || m_state->abandoned)
        return;
    m_state->abandoned = true;
    if (m_state->thread.joinable()) {
        if (!m_state->finished)
            g_anyAbandoned = true;
        // Destroying a joinable std::thread would terminate the process.
        m_state->thread.detach();
    }
}

bool WorkerThread::AnyAbandoned() {
    return g_anyAbandoned;
}

long CoInitializeMultithreaded() {
    // There is nothing to set up here, and 0 reports success.
    return 0;
}

void CoUninitialize() {}

} // namespace platform
