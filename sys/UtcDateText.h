#pragma once
// A moment as people read it in a message: "2027-01-04 20:15 UTC".
#include <cstdint>
#include <string>

std::wstring UtcDateText(int64_t secondsSince1970);
