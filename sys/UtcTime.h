#pragma once
// Times in seconds since 1970 (UTC) and spans of seconds as a person reads them.
#include <cstdint>
#include <string>

// "2027-01-11 20:15:00 UTC".
std::wstring UtcTimeText(int64_t secondsSince1970);

// "8 days", "3 hours", "42 minutes", "15 seconds": the largest unit, rounded down.
std::wstring DurationText(int64_t seconds);
