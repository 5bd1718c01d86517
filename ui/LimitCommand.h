#pragma once
// The rate the page's limit command asks for: "/limit?rate=N", N in bytes per second
// with an optional K or M (ParseByteRate); 0 lifts the limit.
#include <cstdint>
#include <string>

// False when the address carries no rate parameter that reads as a rate.
bool RateOfLimitCommand(const std::wstring& url, uint64_t& rate);
