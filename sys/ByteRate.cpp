/*
 * Reads leading digits and at most one unit letter, and writes rate only after every check has
 * passed.
 */
#include "sys/ByteRate.h"

namespace {

// Far above any line's speed, and exact in the page's numbers.
constexpr uint64_t kLargestRate = uint64_t{1} << 53;

} // namespace

bool ParseByteRate(const std::wstring& text, uint64_t& rate) {
    size_t digits = 0;
    uint64_t value = 0;
    while (digits < text.size() && text[digits] >= L'0' && text[digits] <= L'9') {
        value = value * 10 + static_cast<uint64_t>(text[digits] - L'0');
        // Checked at each digit, so the next multiplication by ten cannot overflow 64 bits.
        if (value > kLargestRate)
            return false;
        ++digits;
    }
    // Turns away "", "K" and "5KB".
    if (digits == 0 || text.size() - digits > 1)
        return false;
    uint64_t unit = 1;
    if (digits < text.size()) {
        const wchar_t suffix = text[digits];
        if (suffix == L'K' || suffix == L'k')
            unit = 1024;
        else if (suffix == L'M' || suffix == L'm')
            unit = 1024 * 1024;
        else
            return false;
    }
    // Dividing avoids overflow: with M the largest value is 2^33.
    if (value > kLargestRate / unit)
        return false;
    rate = value * unit;
    return true;
}
