#pragma once
// The release numbers a launcher accepts: below 2^53 (no operator gets that far: such a
// number only serves to lock launchers out of every later release), and not below the
// launcher's minimum release, which also holds for a fresh installation that has
// accepted nothing yet.
#include <cstdint>
#include <string>

inline constexpr int64_t kReleaseNumberLimit = int64_t(1) << 53;

// Decimal digits only, below kReleaseNumberLimit.
bool ParseReleaseNumber(const std::wstring& text, int64_t& number);

struct MinimumRelease {
    bool valid = true; // false: the configured value is not a release number
    int64_t number = 0;
};

// The higher of the build's (VARNOQ_MINIMUM_RELEASE) and the configured MinimumRelease:
// a configuration may raise the floor the launcher was built with, never lower it.
MinimumRelease ChooseMinimumRelease(const std::wstring& configured);
