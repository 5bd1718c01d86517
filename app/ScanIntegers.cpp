#include "app/ScanIntegers.h"

#include <climits>
#include <cstdint>

namespace {

// White space as the C locale's iswspace sees it.
bool IsScanSpace(wchar_t c) {
    return c == L' ' || c == L'\t' || c == L'\n' || c == L'\v' || c == L'\f' || c == L'\r';
}

size_t SkipSpace(const std::wstring& text, size_t pos) {
    while (pos < text.size() && IsScanSpace(text[pos]))
        ++pos;
    return pos;
}

// One "%d" conversion at pos: optional white space, optional sign, at least one digit.
bool ScanInteger(const std::wstring& text, size_t& pos, int& value) {
    size_t at = SkipSpace(text, pos);
    bool negative = false;
    if (at < text.size() && (text[at] == L'+' || text[at] == L'-')) {
        negative = text[at] == L'-';
        ++at;
    }
    const size_t digitsStart = at;
    int64_t magnitude = 0;
    const int64_t limit = static_cast<int64_t>(INT_MAX) + 1;
    while (at < text.size() && text[at] >= L'0' && text[at] <= L'9') {
        if (magnitude <= limit)
            magnitude = magnitude * 10 + (text[at] - L'0');
        ++at;
    }
    if (at == digitsStart)
        return false;
    if (negative)
        value = magnitude >= limit ? INT_MIN : static_cast<int>(-magnitude);
    else
        value = magnitude >= INT_MAX ? INT_MAX : static_cast<int>(magnitude);
    pos = at;
    return true;
}

} // namespace

size_t ScanCommaSeparatedIntegers(const std::wstring& text, int* values, size_t count) {
    // Like the C string the scan runs on, the text ends at its first zero character.
    const std::wstring scanned = text.substr(0, text.find(L'\0'));
    size_t pos = 0;
    for (size_t i = 0; i < count; ++i) {
        if (i > 0) {
            if (pos >= scanned.size() || scanned[pos] != L',')
                return i;
            pos = SkipSpace(scanned, pos + 1);
        }
        if (!ScanInteger(scanned, pos, values[i]))
            return i;
    }
    return count;
}
