#pragma once
#include <cstddef>
#include <string>

// Scans text as the C library's scanf does with the pattern "%d, %d, ..." of count
// numbers: each number may be preceded by white space, a comma must follow a number
// directly, and the blank after the comma matches any white space, none included.
// Stores the numbers into values[0..count) in order up to the first mismatch and
// returns how many were stored. Numbers beyond the int range saturate.
size_t ScanCommaSeparatedIntegers(const std::wstring& text, int* values, size_t count);
