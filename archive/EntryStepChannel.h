#pragma once
// The steps of an extraction on their way from the reading thread to the writing one: a
// queue of a few steps, so that reading stays at most a few MiB ahead. Buffers the
// writing thread is done with go back to the reading thread for reuse.
#include "archive/EntrySteps.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <vector>

class EntryStepChannel : public EntryStepSink {
public:
    explicit EntryStepChannel(size_t capacity) : m_capacity(capacity) {}
    EntryStepChannel(const EntryStepChannel&) = delete;
    EntryStepChannel& operator=(const EntryStepChannel&) = delete;

    // Reading thread: queues the step, waiting while the queue is full; false once the
    // writing thread wants no more. step.bytes receives a buffer given back, if any.
    bool Take(EntryStep& step) override;
    // Reading thread: no step follows.
    void Close();

    // Writing thread: the next step, waiting for it; false once no step follows. The
    // buffer step held before is given back.
    bool Next(EntryStep& step);
    // Writing thread: no further step is wanted; a reading thread waiting for room goes.
    void Cancel();

private:
    const size_t m_capacity;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<EntryStep> m_steps;
    std::vector<std::vector<char>> m_spare;
    bool m_closed = false;
    bool m_cancelled = false;
};
