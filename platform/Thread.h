#pragma once
// The worker thread object: created suspended or running, resumed, waited for. A
// thread cannot be killed in place; Abandon() lets it run on while the process ends
// (see ExitProcessNow).
#include <functional>
#include <memory>

namespace platform {

class WorkerThread {
public:
    WorkerThread();
    ~WorkerThread(); // waits for a thread that was not abandoned
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    bool Create(std::function<unsigned()> proc, bool suspended);
    void Resume();
    bool IsRunning() const; // started (or suspended) and not yet returned
    void Wait();            // until the procedure has returned
    void Abandon();         // detach a still-running thread; marks the process
    static bool AnyAbandoned();

private:
    struct State;
    std::shared_ptr<State> m_state;
};

// The apartment calls of the worker: a multithreaded COM apartment on Windows,
// nothing to do on Linux.
long CoInitializeMultithreaded();
void CoUninitialize();

} // namespace platform
