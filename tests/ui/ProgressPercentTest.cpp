#include "ui/ProgressPercent.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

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
