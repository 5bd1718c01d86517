// The thread that puts small fetched files in place: its queue is bounded, files are
// placed in the order handed over, a file that may be one still waiting holds the caller
// until it is placed, and failures come back as results.
#include "update/placement/PlacementThread.h"

#include "platform/Thread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// A placer that records what it placed and holds every placing until opened.
class GatedPlacer {
public:
    PlacementOutcome Place(const HeldFile& file) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return m_open; });
        m_placed.push_back(file.path);
        return file.path.find(L"fails") != std::wstring::npos ? PlacementOutcome::WriteFailed
                                                              : PlacementOutcome::Placed;
    }
    void Open() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_open = true;
        }
        m_changed.notify_all();
    }
    std::vector<std::wstring> Placed() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_placed;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
    std::vector<std::wstring> m_placed;
};

HeldFile File(const std::wstring& path) {
    HeldFile file;
    file.path = path;
    file.localPath = L"D:\\tovr\\" + path;
    file.partPath = file.localPath + L".varnoq-part";
    file.body.held = true;
    file.body.bytes.assign(100, 'x');
    file.body.effectiveUrl = HttpDownloader::PrepareUrl(L"http://127.0.0.1/" + path);
    return file;
}

// Waits for a state another thread brings about; a limit ends a test that would
// otherwise hang (not a measure of speed).
template <typename Condition> bool Eventually(Condition condition) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > limit)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

TEST(PlacementThread, QueueIsBoundedAndFilesArePlacedInOrder) {
    constexpr size_t kCapacity = 3;
    GatedPlacer placer;
    PlacementThread placement(kCapacity, [&placer](const HeldFile& f) { return placer.Place(f); });
    std::vector<std::wstring> handed;
    for (int i = 0; i < static_cast<int>(kCapacity) + 2; ++i)
        handed.push_back(L"f" + std::to_wstring(i) + L".bin");
    platform::WorkerThread feeder;
    ASSERT_TRUE(feeder.Create(
        [&] {
            for (const std::wstring& path : handed)
                placement.Take(File(path));
            return 0u;
        },
        false));
    // One file is being placed, the queue is full, and the last file waits for room.
    EXPECT_TRUE(Eventually(
        [&] { return placement.TakersWaiting() == 1 && placement.Waiting() == kCapacity; }));
    EXPECT_TRUE(placer.Placed().empty());
    placer.Open();
    feeder.Wait();
    placement.Finish();
    EXPECT_EQ(handed, placer.Placed());
    EXPECT_TRUE(placement.TakeFailures().empty());
}

TEST(PlacementThread, FileThatMayBeOneStillWaitingHoldsTheCaller) {
    GatedPlacer placer;
    PlacementThread placement(4, [&placer](const HeldFile& f) { return placer.Place(f); });
    placement.Take(File(L"data\\Level.bin"));
    // Other names pass at once, whatever their folder.
    placement.WaitForName(L"D:\\tovr\\data\\level2.bin");
    placement.WaitForName(L"D:\\tovr\\other\\evel.bin");
    std::vector<std::wstring> order;
    std::mutex orderMutex;
    platform::WorkerThread waiter;
    ASSERT_TRUE(waiter.Create(
        [&] {
            placement.WaitForName(L"D:\\tovr\\DATA\\level.BIN");
            std::lock_guard<std::mutex> lock(orderMutex);
            order.push_back(L"waited");
            return 0u;
        },
        false));
    EXPECT_TRUE(Eventually([&] { return placement.NameWaiters() == 1; }));
    {
        std::lock_guard<std::mutex> lock(orderMutex);
        order.push_back(L"opened");
    }
    placer.Open();
    waiter.Wait();
    EXPECT_EQ((std::vector<std::wstring>{L"opened", L"waited"}), order);
    EXPECT_EQ(std::vector<std::wstring>{L"data\\Level.bin"}, placer.Placed());
}

TEST(PlacementThread, FailuresComeBackInOrderWithWhatReportsThem) {
    GatedPlacer placer;
    placer.Open();
    PlacementThread placement(2, [&placer](const HeldFile& f) { return placer.Place(f); });
    placement.Take(File(L"a.bin"));
    placement.Take(File(L"b fails.bin"));
    placement.Take(File(L"c.bin"));
    placement.Take(File(L"d fails.bin"));
    placement.Finish();
    const std::vector<PlacementFailure> failures = placement.TakeFailures();
    ASSERT_EQ(2u, failures.size());
    EXPECT_EQ(L"b fails.bin", failures[0].path);
    EXPECT_EQ(PlacementOutcome::WriteFailed, failures[0].outcome);
    EXPECT_EQ("http://127.0.0.1/b%20fails.bin", failures[0].effectiveUrl);
    EXPECT_EQ(L"d fails.bin", failures[1].path);
    EXPECT_TRUE(placement.TakeFailures().empty());
    EXPECT_EQ(4u, placer.Placed().size());
}

struct NamesCase {
    const wchar_t* a;
    const wchar_t* b;
    bool mayMeet;
};

TEST(PlacementThread, NamesMayMeetUnlessSurelyDifferent) {
    const NamesCase cases[] = {
        {L"a.txt", L"a.txt", true},
        {L"a.txt", L"A.TXT", true},
        {L"a.txt", L"a.txt.varnoq-part", true},
        {L"a.txt.varnoq-part.record", L"A.txt", true},
        {L"a.txt", L"a.txt. ", true},           // trailing dot and space, dropped on Windows
        {L"PROGRA~1", L"Program Files", true},  // a short name may be any long one
        {L"\u00e9t\u00e9.txt", L"x.txt", true}, // beyond ASCII: case folding is the system's
        {L"k.txt", L"\u212a.txt", true},        // KELVIN SIGN folds to k
        {L"a.txt", L"b.txt", false},
        {L"f1.bin", L"f12.bin", false},
        {L"level.bin", L"evel.bin", false},
    };
    for (const NamesCase& c : cases) {
        EXPECT_EQ(c.mayMeet, NamesMayMeet(c.a, c.b))
            << "between " << testing::PrintToString(std::wstring(c.a)) << " and "
            << testing::PrintToString(std::wstring(c.b));
        EXPECT_EQ(c.mayMeet, NamesMayMeet(c.b, c.a));
    }
}

} // namespace
