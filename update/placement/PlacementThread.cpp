/*
 * Files pass through a bounded queue to one worker, which places them one at a time in the order
 * they came. The queue, the name being placed, the failures and the waiter counts share one mutex.
 * A single condition variable serves takers wanting room, callers waiting for a name and the
 * worker wanting work, so each wait tests its own condition and notifications go to all. Finish
 * closes the queue, lets the worker drain it and joins it; Take must not follow it, as a worker
 * that has ended empties nothing.
 */
#include "update/placement/PlacementThread.h"

#include <utility>

namespace {

// The last component of a path in either separator.
std::wstring NameOf(const std::wstring& path) {
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

// Printable ASCII apart from '~' (short names), lower-cased; false for anything else.
bool FoldPlainAscii(const std::wstring& name, std::wstring& folded) {
    folded.clear();
    folded.reserve(name.size());
    for (const wchar_t c : name) {
        if (c < 0x20 || c >= 0x7f || c == L'~')
            return false;
        folded += (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c;
    }
    return true;
}

} // namespace

bool NamesMayMeet(const std::wstring& a, const std::wstring& b) {
    std::wstring foldedA;
    std::wstring foldedB;
    // A needless wait is the only cost of a wrong yes here, while a wrong no could let two files
    // share a temporary name.
    if (!FoldPlainAscii(a, foldedA) || !FoldPlainAscii(b, foldedB))
        return true;
    // A prefix covers the temporary names (suffixes) and the trailing dots and spaces
    // a Windows file system drops.
    const std::wstring& shorter = foldedA.size() <= foldedB.size() ? foldedA : foldedB;
    const std::wstring& longer = foldedA.size() <= foldedB.size() ? foldedB : foldedA;
    // Data.pak meets data.pak.tmp, but data1.pak does not meet data10.pak; an empty name meets
    // every name.
    return longer.compare(0, shorter.size(), shorter) == 0;
}

PlacementThread::PlacementThread(size_t capacity, Placer placer)
    : m_capacity(capacity > 0 ? capacity : 1), m_placer(std::move(placer)) {}

PlacementThread::~PlacementThread() {
    Finish();
}

void PlacementThread::Take(HeldFile file) {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_started && !m_closed) {
        m_started = m_thread.Create(
            [this] {
                Run();
                return 0u;
            },
            false);
        if (!m_started)
            m_closed = true; // no second thread: every file is placed by the caller
    }
    if (!m_started) {
        // Place locks the mutex itself, so it must be free by then.
        lock.unlock();
        Place(file);
        return;
    }
    ++m_takersWaiting;
    m_changed.wait(lock, [this] { return m_waiting.size() < m_capacity; });
    --m_takersWaiting;
    m_waiting.push_back(std::move(file));
    lock.unlock();
    m_changed.notify_all();
}

// Only last components are compared, so files of the same name in different folders wait for each
// other too.
void PlacementThread::WaitForName(const std::wstring& localPath) {
    const std::wstring name = NameOf(localPath);
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!AnyPendingMayBe(name))
        return;
    ++m_nameWaiters;
    m_changed.wait(lock, [this, &name] { return !AnyPendingMayBe(name); });
    --m_nameWaiters;
}

// The caller holds m_mutex. The file being placed has already left the queue, hence its separate
// test.
bool PlacementThread::AnyPendingMayBe(const std::wstring& name) const {
    if (m_busy && NamesMayMeet(name, m_placing))
        return true;
    for (const HeldFile& file : m_waiting) {
        if (NamesMayMeet(name, NameOf(file.localPath)))
            return true;
    }
    return false;
}

std::vector<PlacementFailure> PlacementThread::TakeFailures() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return std::exchange(m_failures, {});
}

void PlacementThread::Finish() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_closed = true;
    }
    m_changed.notify_all();
    // Joined without the lock, which the worker needs to finish.
    if (m_started)
        m_thread.Wait();
}

size_t PlacementThread::Waiting() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_waiting.size();
}

size_t PlacementThread::TakersWaiting() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_takersWaiting;
}

size_t PlacementThread::NameWaiters() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_nameWaiters;
}

void PlacementThread::Run() {
    for (;;) {
        HeldFile file;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_changed.wait(lock, [this] { return m_closed || !m_waiting.empty(); });
            if (m_waiting.empty())
                return; // closed, and everything handed over is placed
            file = std::move(m_waiting.front());
            m_waiting.pop_front();
            // Set under the same lock as the removal, so a name waiter finds the file either
            // queued or here, never in between.
            m_placing = NameOf(file.localPath);
            m_busy = true;
        }
        // The removal made room, so a blocked Take can go on during the placing.
        m_changed.notify_all();
        Place(file);
    }
}

void PlacementThread::Place(const HeldFile& file) {
    // Runs unlocked, so files can be queued meanwhile.
    const PlacementOutcome outcome = m_placer(file);
    std::lock_guard<std::mutex> lock(m_mutex);
    if (outcome != PlacementOutcome::Placed)
        m_failures.push_back({file.path, outcome, file.body.effectiveUrl});
    m_busy = false;
    m_placing.clear();
    // Notified under the lock: a waiter that sees the file done may end this object.
    m_changed.notify_all();
}
