#pragma once
// A second thread that puts small fetched files in place (PlaceHeldFile) while the
// transfer thread fetches the next ones: the network and the file work overlap. The
// files wait in a bounded queue, so that at most `capacity` bodies (each below
// kMinResumableSize) wait besides the one being placed. A file is never fetched while
// another file that may be the same one (or its temporary names) waits or is placed.
// Failures come back as results for the transfer thread to report and record.
#include "platform/Thread.h"
#include "update/placement/HeldFilePlacement.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

struct PlacementFailure {
    std::wstring path; // as the list names it
    PlacementOutcome outcome = PlacementOutcome::NotPlaced;
    std::string effectiveUrl;
};

class PlacementThread {
public:
    using Placer = std::function<PlacementOutcome(const HeldFile&)>;

    static constexpr size_t kDefaultCapacity = 16;

    explicit PlacementThread(size_t capacity = kDefaultCapacity, Placer placer = PlaceHeldFile);
    ~PlacementThread(); // Finish()
    PlacementThread(const PlacementThread&) = delete;
    PlacementThread& operator=(const PlacementThread&) = delete;

    // Hands a file over, waiting while the queue is full. The thread starts with the
    // first file; where it cannot, the file is placed here and now.
    void Take(HeldFile file);
    // Waits until no file that may be the one at localPath waits or is being placed.
    void WaitForName(const std::wstring& localPath);
    // The failures of the placings finished so far, in their order; taken away.
    std::vector<PlacementFailure> TakeFailures();
    // Waits until every file handed over is placed, and ends the thread.
    void Finish();

    // For tests: files waiting (not the one being placed), callers of Take waiting for
    // room, and callers of WaitForName waiting.
    size_t Waiting();
    size_t TakersWaiting();
    size_t NameWaiters();

private:
    void Run();
    void Place(const HeldFile& file);
    bool AnyPendingMayBe(const std::wstring& name) const;

    const size_t m_capacity;
    const Placer m_placer;
    platform::WorkerThread m_thread;
    bool m_started = false;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<HeldFile> m_waiting;
    std::wstring m_placing; // the name of the file being placed, "" when none
    bool m_busy = false;
    bool m_closed = false;
    size_t m_takersWaiting = 0;
    size_t m_nameWaiters = 0;
    std::vector<PlacementFailure> m_failures;
};

// Whether two file names may name the same file, or one the other's temporary names,
// however the file system folds case or trims them: by a sure rule for plain ASCII
// names, and true for any other pair.
bool NamesMayMeet(const std::wstring& a, const std::wstring& b);
