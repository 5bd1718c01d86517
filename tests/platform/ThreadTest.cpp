/*
 * Checks a worker thread's life: created once, perhaps suspended, then resumed and waited for,
 * dropped or abandoned. An atomic flag shows whether the procedure ran, and a future holds it back
 * while the test looks.
 */
#include "platform/Thread.h"

#include <atomic>
#include <future>
#include <gtest/gtest.h>

using namespace platform;

TEST(WorkerThread, SuspendedThreadRunsOnlyAfterResume) {
    std::atomic<bool> ran{false};
    WorkerThread thread;
    ASSERT_TRUE(thread.Create(
        [&] {
            ran = true;
            return 0u;
        },
        true));
    EXPECT_FALSE(thread.Create([] { return 0u; }, false)); // one procedure per object
    EXPECT_TRUE(thread.IsRunning());
    EXPECT_FALSE(ran);
    thread.Resume();
    thread.Wait();
    EXPECT_TRUE(ran);
    EXPECT_FALSE(thread.IsRunning());
}

TEST(WorkerThread, NeverResumedThreadIsEndedWithoutRunning) {
    std::atomic<bool> ran{false};
    {
        WorkerThread thread;
        ASSERT_TRUE(thread.Create(
            [&] {
                ran = true;
                return 0u;
            },
            true));
    }
    EXPECT_FALSE(ran);
    WorkerThread neverCreated;
    EXPECT_FALSE(neverCreated.IsRunning());
    // Waiting on an object without a thread has to return at once.
    neverCreated.Wait();
}

TEST(WorkerThread, AbandonLetsARunningThreadGo) {
    std::promise<void> release;
    // The procedure holds its own copy, because an abandoned thread may outlive this function's
    // variables.
    std::shared_future<void> released = release.get_future().share();
    EXPECT_FALSE(WorkerThread::AnyAbandoned());
    {
        WorkerThread thread;
        ASSERT_TRUE(thread.Create(
            [released] {
                released.wait();
                return 0u;
            },
            false));
        EXPECT_TRUE(thread.IsRunning());
        thread.Abandon();
    } // the destructor does not wait for an abandoned thread
    EXPECT_TRUE(WorkerThread::AnyAbandoned());
    // Comes after the block on purpose: a destructor that waited for the thread would hang there.
    release.set_value();
}
