/*
 * Parses release numbers and combines the built-in minimum with the configured one.
 */
#include "update/signed/ReleaseNumberBounds.h"

#include "BuildSettings.h"
#include "update/signed/SignedDigest.h"

#include <algorithm>

bool ParseReleaseNumber(const std::wstring& text, int64_t& number) {
    uint64_t value = 0;
    // The limit itself is refused, so 2^53 - 1 is the highest number accepted.
    if (!ParseByteCount(text, value) || value >= static_cast<uint64_t>(kReleaseNumberLimit))
        return false;
    number = static_cast<int64_t>(value);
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
        // number still holds the built-in minimum here, so only valid tells the caller of the bad
        // setting.
        minimum.valid = false;
        return minimum;
    }
    // Built with 5, a configured 3 gives 5 and a configured 8 gives 8.
    minimum.number = std::max(minimum.number, number);
    return minimum;
}
