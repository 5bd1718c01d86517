#include "ui/HandOffLimiter.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

TEST(HandOffLimiter, AFewPerWindowThenAgainLater) {
    HandOffLimiter limiter(4, 5s);
    const auto t0 = HandOffLimiter::Clock::time_point{} + 100s;
    int allowed = 0;
    for (int i = 0; i < 300; ++i)
        allowed += limiter.Allow(t0 + i * 1ms) ? 1 : 0;
    EXPECT_EQ(allowed, 4);
    EXPECT_FALSE(limiter.Allow(t0 + 4s));
    EXPECT_TRUE(limiter.Allow(t0 + 5s));
    EXPECT_TRUE(limiter.Allow(t0 + 5s + 1ms));
}

TEST(HandOffLimiter, SpacedRequestsAllPass) {
    HandOffLimiter limiter(4, 5s);
    const auto t0 = HandOffLimiter::Clock::time_point{} + 100s;
    for (int i = 0; i < 20; ++i)
        EXPECT_TRUE(limiter.Allow(t0 + i * 2s)) << i;
}

} // namespace
