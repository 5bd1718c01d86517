#include "update/signed/ReleaseClock.h"

#include <cstdlib>
#include <ctime>

int64_t ReleaseClockNow() {
    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    const char* shift = std::getenv("VARNOQ_CLOCK_SHIFT_SECONDS");
    if (!shift || !*shift)
        return now;
    char* end = nullptr;
    const long long seconds = std::strtoll(shift, &end, 10);
    // A shift of tens of thousands of years is a typing error, not a test.
    return *end == '\0' && seconds > -(1LL << 40) && seconds < (1LL << 40) ? now + seconds : now;
}
