#include "ui/ProgressPercent.h"

int ProgressPercent(uint32_t received, int32_t announcedTotal, int32_t expectedKiB) {
    const int32_t totalKiB = announcedTotal > 0 ? announcedTotal / 1024 : expectedKiB;
    if (totalKiB <= 0)
        return -1;
    // Integer steps as the window always computed them: KiB first, then percent.
    const uint64_t percent =
        (static_cast<uint64_t>(received) / 1024 * 100) / static_cast<uint64_t>(totalKiB);
    return percent > 100 ? 100 : static_cast<int>(percent);
}
