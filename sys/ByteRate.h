#pragma once
// A rate in bytes per second as operators and pages write it: decimal digits with an
// optional K (1024) or M (1024 * 1024), in either case, and nothing else ("512K",
// "2M", "300000"). 0 means no limit.
#include <cstdint>
#include <string>

// False (rate untouched) for anything else, or a value beyond 2^53.
bool ParseByteRate(const std::wstring& text, uint64_t& rate);
