#include "update/signed/ReleaseNumberBounds.h"

#include "BuildSettings.h"

#include <algorithm>

bool ParseReleaseNumber(const std::wstring& text, int64_t& number) {
    // 2^53 has 16 digits.
    if (text.empty() || text.size() > 16)
        return false;
    int64_t value = 0;
    for (wchar_t c : text) {
        if (c < L'0' || c > L'9')
            return false;
        value = value * 10 + (c - L'0');
    }
    if (value >= kReleaseNumberLimit)
        return false;
    number = value;
    return true;
}

MinimumRelease ChooseMinimumRelease(const std::wstring& configured) {
    MinimumRelease minimum;
    // CMake lets only a release number through.
    ParseReleaseNumber(VARNOQ_MINIMUM_RELEASE, minimum.number);
    if (configured.empty())
        return minimum;
    int64_t number = 0;
    if (!ParseReleaseNumber(configured, number)) {
        minimum.valid = false;
        return minimum;
    }
    minimum.number = std::max(minimum.number, number);
    return minimum;
}
