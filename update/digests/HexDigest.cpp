/*
 * Turns hexadecimal text into bytes, two digits to a byte, high digit first.
 */
#include "update/digests/HexDigest.h"

namespace {

int HexValue(wchar_t c) {
    if (c >= L'0' && c <= L'9')
        return c - L'0';
    if (c >= L'a' && c <= L'f')
        return c - L'a' + 10;
    if (c >= L'A' && c <= L'F')
        return c - L'A' + 10;
    return -1;
}

} // namespace

bool ParseHexDigest(const std::wstring& text, uint8_t* bytes, size_t size) {
    if (text.size() != 2 * size)
        return false;
    for (size_t i = 0; i < size; ++i) {
        const int high = HexValue(text[2 * i]);
        const int low = HexValue(text[2 * i + 1]);
        // Pairs before a bad one are already stored, so after false the output may be partly
        // overwritten.
        if (high < 0 || low < 0)
            return false;
        // "4f" gives 4 << 4 | 15, which is 79.
        bytes[i] = static_cast<uint8_t>(high << 4 | low);
    }
    return true;
}
