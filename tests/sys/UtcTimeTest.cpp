#include "sys/UtcTime.h"

#include <gtest/gtest.h>

namespace {

TEST(UtcTime, TimesAndSpansReadAsAPersonReadsThem) {
    EXPECT_EQ(UtcTimeText(0), L"1970-01-01 00:00:00 UTC");
    EXPECT_EQ(UtcTimeText(1800000000), L"2027-01-15 08:00:00 UTC");
    EXPECT_EQ(UtcTimeText(951782400), L"2000-02-29 00:00:00 UTC"); // a leap day
    EXPECT_EQ(UtcTimeText(4102444799), L"2099-12-31 23:59:59 UTC");
    const std::pair<int64_t, const wchar_t*> spans[] = {
        {0, L"0 seconds"},    {1, L"1 second"},      {59, L"59 seconds"},
        {60, L"1 minute"},    {3599, L"59 minutes"}, {3600, L"1 hour"},
        {86399, L"23 hours"}, {86400, L"1 day"},     {8 * 86400 + 5, L"8 days"},
    };
    for (const auto& [seconds, text] : spans)
        EXPECT_EQ(DurationText(seconds), text) << seconds;
}

} // namespace
