// The per-user lock and the questions a newer launcher asks about an older one, on the
// running test program itself.
#include "platform/Process.h"

#include <gtest/gtest.h>
#include <memory>
#include <thread>

namespace {

std::wstring LockName() {
    return L"varnoq-test-lock-" + std::to_wstring(platform::GetCurrentProcessId());
}

TEST(UserLock, OneHolderAtATime) {
    platform::UserLock first(LockName());
    ASSERT_TRUE(first.Held());
    // Another thread stands for another copy (a mutex is its owner thread's).
    std::thread([] {
        platform::UserLock second(LockName());
        EXPECT_FALSE(second.Held());
        EXPECT_FALSE(second.Wait(50));
    }).join();
}

TEST(UserLock, FreeAgainOnceTheHolderEnds) {
    { platform::UserLock first(LockName()); }
    std::thread([] {
        platform::UserLock again(LockName());
        EXPECT_TRUE(again.Held());
    }).join();
}

TEST(UserLock, AWaiterGetsItWhenTheHolderLetsGo) {
    auto holder = std::make_unique<platform::UserLock>(LockName());
    ASSERT_TRUE(holder->Held());
    bool got = false;
    std::thread waiter([&] {
        platform::UserLock later(LockName());
        got = later.Wait(10000);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    holder.reset();
    waiter.join();
    EXPECT_TRUE(got);
}

TEST(ProcessIdentity, TellsThisProgramsFileAndUser) {
    const uint32_t self = platform::GetCurrentProcessId();
    EXPECT_EQ(platform::ProcessExecutablePath(self), platform::GetModuleFileName());
    EXPECT_TRUE(platform::ProcessOfCurrentUser(self));
    EXPECT_EQ(platform::ProcessExecutablePath(0xFFFFFFF0u), L"");
    EXPECT_FALSE(platform::ProcessOfCurrentUser(0xFFFFFFF0u));
}

} // namespace
