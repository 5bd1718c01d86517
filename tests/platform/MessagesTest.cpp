/*
 * Drives the message queue, the message loop and the timers with windows that record what reaches
 * them. PostMessage only queues; PumpPendingMessages delivers what waits and comes back, while
 * RunMessageLoop goes on until a quit arrives and returns its code. The queue, a pending quit and
 * the main window outlive a single test, so the tests drain or reset what they used.
 */
#include "platform/Messages.h"

#include <gtest/gtest.h>
#include <thread>
#include <vector>

using namespace platform;

namespace {

struct Received {
    uint32_t message;
    uintptr_t wParam;
    intptr_t lParam;
};

class CRecordingWindow : public Window {
public:
    intptr_t WindowProc(uint32_t message, uintptr_t wParam, intptr_t lParam) override {
        // Recorded before the callback runs, so a handler already counts its own message, and
        // messages delivered by a loop nested in the handler are listed after it.
        m_received.push_back({message, wParam, lParam});
        if (m_onMessage)
            m_onMessage(*this, message, wParam);
        return 0;
    }
    std::vector<Received> m_received;
    std::function<void(CRecordingWindow&, uint32_t, uintptr_t)> m_onMessage;
};

} // namespace

TEST(Messages, PostedMessagesAreQueuedInOrderNeverRunInPlace) {
    CRecordingWindow window;
    ASSERT_TRUE(PostMessage(&window, WM_USER + 2, 1, -1));
    ASSERT_TRUE(PostMessage(&window, WM_USER + 3, 2, 0));
    EXPECT_TRUE(window.m_received.empty());
    PumpPendingMessages();
    ASSERT_EQ(window.m_received.size(), 2u);
    EXPECT_EQ(window.m_received[0].message, WM_USER + 2);
    EXPECT_EQ(window.m_received[0].lParam, -1);
    EXPECT_EQ(window.m_received[1].wParam, 2u);

    // Posted from inside a handler: still queued, delivered after the handler returns.
    window.m_received.clear();
    window.m_onMessage = [](CRecordingWindow& self, uint32_t message, uintptr_t) {
        if (message == WM_USER + 1) {
            PostMessage(&self, WM_USER + 4, 0, 0);
            // Still 1, the message being handled: the post above did not call WindowProc in place.
            EXPECT_EQ(self.m_received.size(), 1u);
        }
    };
    PostMessage(&window, WM_USER + 1, 0, 0);
    PumpPendingMessages();
    ASSERT_EQ(window.m_received.size(), 2u);
    EXPECT_EQ(window.m_received[1].message, WM_USER + 4);
}

TEST(Messages, MessageToADestroyedWindowIsDropped) {
    auto window = std::make_unique<CRecordingWindow>();
    CRecordingWindow* raw = window.get();
    SetMainWindow(raw);
    EXPECT_EQ(GetMainWindow(), raw);
    ASSERT_TRUE(PostMessage(raw, WM_USER + 2, 0, 0));
    window.reset();
    EXPECT_EQ(GetMainWindow(), nullptr);
    // The pointer is stale here, so PostMessage has to recognise a dead window without reading
    // through it.
    EXPECT_FALSE(PostMessage(raw, WM_USER + 2, 0, 0));
    PumpPendingMessages(); // would touch freed memory if delivered
    EXPECT_FALSE(PostMessage(nullptr, WM_USER, 0, 0));
}

TEST(Messages, WorkerPostsReachTheLoopAndQuitEndsIt) {
    CRecordingWindow window;
    SetMainWindow(&window);
    window.m_onMessage = [](CRecordingWindow& self, uint32_t message, uintptr_t) {
        if (message == WM_USER + 3) {
            // The worker's 100 posts plus this message itself: nothing posted earlier by the same
            // thread may arrive later.
            EXPECT_EQ(self.m_received.size(), 101u);
        }
    };
    std::thread worker([] {
        for (int i = 0; i < 100; ++i)
            PostMessage(GetMainWindow(), WM_USER + 2, static_cast<uintptr_t>(i), 0);
        PostMessage(GetMainWindow(), WM_USER + 3, 0, 0);
        // Posted from the worker, yet it has to end the loop running on the test's thread.
        PostQuitMessage(7);
    });
    EXPECT_EQ(RunMessageLoop(), 7);
    worker.join();
    // Delivers whatever the loop might have left queued, so that the counts below are final.
    PumpPendingMessages();
    ASSERT_EQ(window.m_received.size(), 101u);
    for (uintptr_t i = 0; i < 100; ++i)
        EXPECT_EQ(window.m_received[i].wParam, i);
    SetMainWindow(nullptr);
}

// A quit posted while no loop runs stays pending and is taken by the next one.
TEST(Messages, QuitBeforeTheLoopEndsTheNextLoopAtOnce) {
    PostQuitMessage(3);
    EXPECT_EQ(RunMessageLoop(), 3);
}

TEST(Messages, TimersTickUntilKilled) {
    CRecordingWindow window;
    int ticksOfOne = 0;
    window.m_onMessage = [&](CRecordingWindow&, uint32_t message, uintptr_t id) {
        ASSERT_EQ(message, WM_TIMER);
        if (id == 1 && ++ticksOfOne == 3) {
            KillTimer(&window, 1);
            KillTimer(&window, 2);
            PostQuitMessage(0);
        }
    };
    SetTimer(&window, 1, 5);
    SetTimer(&window, 2, 5);
    // With the long interval in force, timer 2 cannot tick before timer 1 has ticked three times;
    // had the 5 stayed or a second timer been added, id 2 would show up in m_received.
    SetTimer(&window, 2, 1000000); // replaces the first timer 2
    EXPECT_EQ(RunMessageLoop(), 0);
    EXPECT_EQ(ticksOfOne, 3);
    for (const Received& received : window.m_received)
        EXPECT_EQ(received.wParam, 1u);
    // A tick still queued for a killed timer would raise the count to 4.
    PumpPendingMessages();
    EXPECT_EQ(ticksOfOne, 3);
}

TEST(Messages, DestroyedWindowTakesItsTimersAlong) {
    CRecordingWindow keeper;
    int ticks = 0;
    keeper.m_onMessage = [&](CRecordingWindow&, uint32_t, uintptr_t) {
        if (++ticks == 3)
            PostQuitMessage(0);
    };
    {
        CRecordingWindow shortLived;
        // At interval 1 this timer would be due long before the keeper's third tick at interval 5,
        // so one left behind would fire into a destroyed window during the loop.
        SetTimer(&shortLived, 9, 1);
    }
    SetTimer(&keeper, 1, 5);
    EXPECT_EQ(RunMessageLoop(), 0);
    KillTimer(&keeper, 1);
}

TEST(Messages, NestedLoopInAHandlerDeliversTheRestInOrder) {
    // A modal box inside a handler runs a loop of its own: the messages queued behind
    // the one being handled must arrive there, in order, and only once.
    CRecordingWindow window;
    window.m_onMessage = [](CRecordingWindow& self, uint32_t message, uintptr_t) {
        if (message == WM_USER + 1) {
            // Goes behind WM_USER + 2 and + 3, which already wait. The inner loop delivers those
            // two, and + 3 ends it with code 5.
            PostMessage(&self, WM_USER + 4, 0, 0);
            EXPECT_EQ(RunMessageLoop(), 5);
        } else if (message == WM_USER + 3) {
            PostQuitMessage(5);
        }
    };
    for (uint32_t message : {WM_USER + 1, WM_USER + 2, WM_USER + 3})
        PostMessage(&window, message, 0, 0);
    PumpPendingMessages();
    std::vector<uint32_t> order;
    for (const Received& received : window.m_received)
        order.push_back(received.message);
    // WM_USER + 1 stands first although its handler finishes after + 2 and + 3 were handled.
    EXPECT_EQ(order, (std::vector<uint32_t>{WM_USER + 1, WM_USER + 2, WM_USER + 3, WM_USER + 4}));
}

TEST(Messages, HandlerThatKeepsPostingLeavesTimersTheirTurn) {
    CRecordingWindow window;
    int reposts = 0;
    window.m_onMessage = [&](CRecordingWindow& self, uint32_t message, uintptr_t) {
        if (message == WM_USER + 1) {
            ++reposts;
            PostMessage(&self, WM_USER + 1, 0, 0);
        } else if (message == WM_TIMER) {
            KillTimer(&self, 1);
            PostQuitMessage(0);
        }
    };
    PostMessage(&window, WM_USER + 1, 0, 0);
    SetTimer(&window, 1, 20);
    EXPECT_EQ(RunMessageLoop(), 0); // never returns if the re-posts starve the timer
    EXPECT_GT(reposts, 0);
    // One re-post is still queued when the loop ends. Without the handler it is delivered and not
    // posted again, so the queue is left empty.
    window.m_onMessage = nullptr;
    PumpPendingMessages();
}

TEST(Messages, WindowDestroyedByAnEarlierMessageOfTheSameBurstGetsNothing) {
    auto doomed = std::make_unique<CRecordingWindow>();
    CRecordingWindow killer;
    killer.m_onMessage = [&](CRecordingWindow&, uint32_t, uintptr_t) { doomed.reset(); };
    std::thread worker([&] {
        PostMessage(&killer, WM_USER + 1, 0, 0);
        PostMessage(doomed.get(), WM_USER + 2, 0, 0);
    });
    // Joining first puts both messages in the queue before the pump starts, so the second already
    // waits when the first destroys its window. A check made only at posting time would not catch
    // this.
    worker.join();
    PumpPendingMessages(); // would touch freed memory if the second were delivered
    EXPECT_EQ(doomed, nullptr);
    EXPECT_EQ(killer.m_received.size(), 1u);
}
