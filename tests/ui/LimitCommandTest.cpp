#include "ui/LimitCommand.h"

#include <gtest/gtest.h>

namespace {

struct LimitCase {
    const wchar_t* url;
    bool valid;
    uint64_t rate;
};

TEST(LimitCommand, Table) {
    const LimitCase cases[] = {
        {L"http://games.example.com/limit?rate=1000", true, 1000},
        {L"http://games.example.com/limit?rate=512K", true, 512 * 1024},
        {L"http://games.example.com/limit?rate=0", true, 0},
        {L"http://games.example.com/limit?x=1&rate=2M&y=2", true, 2 * 1024 * 1024},
        {L"http://games.example.com/limit?rate=3K#top", true, 3 * 1024},
        {L"http://games.example.com/limit", false, 9},
        {L"http://games.example.com/limit?", false, 9},
        {L"http://games.example.com/limit?rate=", false, 9},
        {L"http://games.example.com/limit?rate=fast", false, 9},
        {L"http://games.example.com/limit?xrate=5", false, 9},
        {L"http://games.example.com/limit?rate=5%20", false, 9},
    };
    for (const LimitCase& c : cases) {
        uint64_t rate = 9;
        EXPECT_EQ(RateOfLimitCommand(c.url, rate), c.valid)
            << std::string(c.url, c.url + std::wcslen(c.url));
        EXPECT_EQ(rate, c.rate) << std::string(c.url, c.url + std::wcslen(c.url));
    }
}

} // namespace
