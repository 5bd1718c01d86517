/*
 * Runs ParseByteRate over a table of texts and checks both its answer and the number it leaves in
 * the output argument.
 */
#include "sys/ByteRate.h"

#include <gtest/gtest.h>

namespace {

struct RateCase {
    const wchar_t* text;
    bool valid;
    uint64_t rate;
};

TEST(ByteRate, Table) {
    // The largest rate accepted is 2^53: one more is refused, and so is 8796093022208M, which is
    // 2^43 * 2^20 = 2^63.
    const RateCase cases[] = {
        {L"300000", true, 300000},
        {L"0", true, 0},
        {L"512K", true, 512 * 1024},
        {L"512k", true, 512 * 1024},
        {L"2M", true, 2 * 1024 * 1024},
        {L"2m", true, 2 * 1024 * 1024},
        {L"", false, 7},
        {L"K", false, 7},
        {L"2G", false, 7},
        {L"2KB", false, 7},
        {L" 2K", false, 7},
        {L"2K ", false, 7},
        {L"-5", false, 7},
        {L"1.5M", false, 7},
        {L"99999999999999999999999", false, 7},
        {L"9007199254740992", true, 9007199254740992ull},
        {L"9007199254740993", false, 7},
        {L"8796093022208M", false, 7},
    };
    for (const RateCase& c : cases) {
        // No valid row gives 7, so a refused text must leave the caller's number alone.
        uint64_t rate = 7;
        EXPECT_EQ(ParseByteRate(c.text, rate), c.valid)
            << std::string(c.text, c.text + std::wcslen(c.text));
        EXPECT_EQ(rate, c.rate) << std::string(c.text, c.text + std::wcslen(c.text));
    }
}

} // namespace
