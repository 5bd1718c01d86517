#pragma once
// The clock a signed release's expiry is judged by: this computer's, in seconds since
// 1970 (UTC).
#include <cstdint>

// This computer's clock. VARNOQ_CLOCK_SHIFT_SECONDS (a whole number, negative moves it
// back) shifts it, so that tests can run a launcher whose clock is days off without
// waiting or changing the system's clock.
int64_t ReleaseClockNow();
