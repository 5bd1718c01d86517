#include "sys/UtcTime.h"

#include <chrono>
#include <cstdio>

std::wstring UtcTimeText(int64_t secondsSince1970) {
    using namespace std::chrono;
    const sys_seconds at{seconds(secondsSince1970)};
    const sys_days day = floor<days>(at);
    const year_month_day date{day};
    const hh_mm_ss<seconds> time{at - day};
    wchar_t text[64];
    std::swprintf(text, sizeof text / sizeof text[0], L"%04d-%02u-%02u %02lld:%02lld:%02lld UTC",
                  static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                  static_cast<unsigned>(date.day()), static_cast<long long>(time.hours().count()),
                  static_cast<long long>(time.minutes().count()),
                  static_cast<long long>(time.seconds().count()));
    return text;
}

std::wstring DurationText(int64_t seconds) {
    struct Unit {
        int64_t seconds;
        const wchar_t* name;
    };
    static const Unit kUnits[] = {
        {86400, L"day"}, {3600, L"hour"}, {60, L"minute"}, {1, L"second"}};
    for (const Unit& unit : kUnits) {
        const int64_t count = seconds / unit.seconds;
        if (count >= 1 || unit.seconds == 1)
            return std::to_wstring(count) + L" " + unit.name + (count == 1 ? L"" : L"s");
    }
    return L"";
}
