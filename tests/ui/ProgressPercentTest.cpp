/*
 * Checks the percentage shown for a download and the filter that decides which values are passed
 * on. Received and announced sizes are in bytes, the expected size in KiB, and -1 means that no
 * percentage can be given.
 */
#include "ui/ProgressPercent.h"

#include <gtest/gtest.h>

namespace {

constexpr uint32_t KiB = 1024;
constexpr uint32_t MiB = 1024 * 1024;

struct PercentCase {
    const char* what;
    uint32_t received;
    int32_t announced;
    int32_t expectedKiB;
    int percent;
};

TEST(ProgressPercent, Table) {
    // Sizes are cut to whole KiB before dividing: 2047 bytes are 1 KiB, and 1 of 50 gives 2, where
    // dividing bytes would give 3. An announced 1000 bytes becomes 0 KiB and yields -1.
    const PercentCase cases[] = {
        {"no total anywhere", 5 * MiB, 0, 0, -1},
        {"announced total wins over the expected size", 1 * MiB, 2 * MiB, 100, 50},
        {"expected size when nothing is announced", 512 * KiB, 0, 1024, 50},
        {"announced total under 1 KiB counts as none", 500, 1000, 0, -1},
        {"announced total under 1 KiB does not fall back", 500, 1000, 4, -1},
        {"negative expected size", 1 * MiB, 0, -1, -1},
        {"over 2 GiB announced reads negative: expected size", 1 * MiB, -5, 2048, 50},
        {"one percent", 11 * KiB, 0, 1000, 1},
        {"KiB first, then percent: 2047 bytes are 1 KiB", 2047, 0, 50, 2},
        {"more than announced is 100", 5 * MiB, 4 * MiB, 0, 100},
        {"nothing received", 0, 4 * MiB, 0, 0},
        {"largest 32-bit count", 0xFFFFFFFFu, 0, 0x7FFFFFFF, 0},
        {"largest 32-bit count of 4 GiB expected", 0xFFFFFFFFu, 0, 4 * 1024 * 1024, 99},
    };
    for (const PercentCase& c : cases)
        EXPECT_EQ(ProgressPercent(c.received, c.announced, c.expectedKiB), c.percent) << c.what;
}

TEST(ProgressPercent, ReportsOnlyRisingValuesFromTwo) {
    // last is not reset between transfers, so the 3, 60 and 100 of the second one stay silent.
    int last = 0;
    std::vector<int> heard;
    // A first transfer, then a second one that starts again from 0.
    for (int percent : {-1, 0, 1, 2, 2, 5, 4, 50, 100, 100, 3, 60, 100})
        if (IsNewPercent(percent, last)) {
            last = percent;
            heard.push_back(percent);
        }
    EXPECT_EQ(heard, (std::vector<int>{2, 5, 50, 100}));
}

} // namespace
