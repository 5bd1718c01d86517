#include "platform/Thread.h"

#include "platform/Win32Names.h"

#include <atomic>
#include <objbase.h>
#include <process.h>

namespace platform {

namespace {
std::atomic<bool> g_anyAbandoned{false};
}

// A system thread made suspended or running, resumed with ResumeThread and waited
// for on its handle. One never resumed is cancelled when the object goes: it is
// resumed only to return at once, without running the procedure.
struct WorkerThread::State {
    std::function<unsigned()> proc;
    HANDLE handle = nullptr;
    std::atomic<bool> resumed{false};
    std::atomic<bool> cancelled{false};
    std::atomic<bool> finished{false};
    bool abandoned = false;
    ~State() {
        if (handle)
            ::CloseHandle(handle);
    }
};

namespace {

unsigned __stdcall ThreadEntry(void* parameter) {
    const std::unique_ptr<std::function<void()>> body(
        static_cast<std::function<void()>*>(parameter));
    (*body)();
    return 0;
}

} // namespace

WorkerThread::WorkerThread() : m_state(std::make_shared<State>()) {}

WorkerThread::~WorkerThread() {
    if (!m_state->handle || m_state->abandoned)
        return;
    if (!m_state->resumed) {
        m_state->cancelled = true;
        ::ResumeThread(m_state->handle);
    }
    ::WaitForSingleObject(m_state->handle, INFINITE);
}

bool WorkerThread::Create(std::function<unsigned()> proc, bool suspended) {
    if (m_state->handle || !proc)
        return false;
    m_state->proc = std::move(proc);
    // The thread holds its own reference: an abandoned thread outlives its object.
    auto* body = new std::function<void()>([state = m_state] {
        if (!state->cancelled) {
            try {
                state->proc();
            } catch (...) {
                // A worker's failure is its result; it never takes the process down.
            }
        }
        state->finished = true;
    });
    const uintptr_t handle =
        ::_beginthreadex(nullptr, 0, ThreadEntry, body, CREATE_SUSPENDED, nullptr);
    if (handle == 0) {
        delete body;
        return false;
    }
    m_state->handle = reinterpret_cast<HANDLE>(handle);
    if (!suspended)
        Resume();
    return true;
}

void WorkerThread::Resume() {
    if (m_state->handle && !m_state->resumed.exchange(true))
        ::ResumeThread(m_state->handle);
}

bool WorkerThread::IsRunning() const {
    return m_state->handle && !m_state->finished;
}

void WorkerThread::Wait() {
    if (m_state->handle)
        ::WaitForSingleObject(m_state->handle, INFINITE);
}

void WorkerThread::Abandon() {
    if (!m_state->handle || m_state->abandoned)
        return;
    m_state->abandoned = true;
    if (!m_state->finished)
        g_anyAbandoned = true;
}

bool WorkerThread::AnyAbandoned() {
    return g_anyAbandoned;
}

long CoInitializeMultithreaded() {
    return static_cast<long>(::CoInitializeEx(nullptr, COINIT_MULTITHREADED));
}

void CoUninitialize() {
    ::CoUninitialize();
}

} // namespace platform
