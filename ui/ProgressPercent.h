#pragma once
#include <cstdint>

// The download percentage a progress message stands for: received bytes against the
// total the server announced (announcedTotal > 0), else against the expected size in
// KiB. Capped at 100; -1 when there is no total to measure against.
int ProgressPercent(uint32_t received, int32_t announcedTotal, int32_t expectedKiB);

// Whether the page hears of percent: from 2 on, and only above the highest percentage
// reported before (lastReported), which is never reset.
inline bool IsNewPercent(int percent, int lastReported) {
    return percent >= 2 && percent > lastReported;
}
