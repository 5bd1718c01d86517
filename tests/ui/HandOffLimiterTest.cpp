/*
 * Checks a limit on hand-offs per time window. Asking for room and counting are separate steps, so
 * an attempt that comes to nothing costs nothing. The tests pass in made-up times and never sleep.
 */
#include "ui/HandOffLimiter.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// A hand-off as the launcher makes it: counted only when it happened.
bool HandOff(HandOffLimiter& limiter, HandOffLimiter::Clock::time_point now, bool happens = true) {
    if (!limiter.HasRoom(now))
        return false;
    if (happens)
        limiter.Count(now);
    return happens;
}

TEST(HandOffLimiter, AFewPerWindowThenAgainLater) {
    HandOffLimiter limiter(4, 5s);
    const auto t0 = HandOffLimiter::Clock::time_point{} + 100s;
    int allowed = 0;
    for (int i = 0; i < 300; ++i)
        allowed += HandOff(limiter, t0 + i * 1ms) ? 1 : 0;
    // The attempts at 0 to 3 ms use up the four places. At 5 s the first is exactly one window old
    // and there is room again.
    EXPECT_EQ(allowed, 4);
    EXPECT_FALSE(limiter.HasRoom(t0 + 4s));
    EXPECT_TRUE(HandOff(limiter, t0 + 5s));
    EXPECT_TRUE(HandOff(limiter, t0 + 5s + 1ms));
}

TEST(HandOffLimiter, SpacedRequestsAllPass) {
    HandOffLimiter limiter(4, 5s);
    const auto t0 = HandOffLimiter::Clock::time_point{} + 100s;
    // At 2 s apart, a 5 s window holds at most three hand-offs, below the limit of four.
    for (int i = 0; i < 20; ++i)
        EXPECT_TRUE(HandOff(limiter, t0 + i * 2s)) << i;
}

TEST(HandOffLimiter, RefusedHandOffsUseNothingUp) {
    HandOffLimiter limiter(4, 5s);
    const auto t0 = HandOffLimiter::Clock::time_point{} + 100s;
    for (int i = 0; i < 50; ++i)
        EXPECT_FALSE(HandOff(limiter, t0 + i * 1ms, false)) << i;
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(HandOff(limiter, t0 + 100ms + i * 1ms)) << i;
    EXPECT_FALSE(limiter.HasRoom(t0 + 200ms));
}

} // namespace
