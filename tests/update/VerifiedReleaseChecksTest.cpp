// The checks of a manifest whose signature verified: its expiry against the clock, the
// host's Date against the clock, the release number's bound and the minimum release.
#include "update/signed/VerifiedReleaseChecks.h"
#include "update/signed/ReleaseClock.h"
#include "update/signed/ReleaseExpiry.h"
#include "update/signed/ReleaseNumberBounds.h"

#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>

namespace {

constexpr int64_t kNow = 1800000000; // 2027-01-15 08:00:00 UTC

// An empty argument leaves the expires line out altogether, which is a different case from a line
// with a bad value.
KeyValueMap ManifestWith(const std::wstring& expires) {
    KeyValueMap manifest;
    manifest[L"release"] = L"4";
    if (!expires.empty())
        manifest[L"expires"] = expires;
    return manifest;
}

TEST(VerifiedReleaseChecks, ExpiryIsJudgedByTheClock) {
    struct Case {
        const wchar_t* expires; // empty: no line
        ReleaseExpiryState state;
    };
    // A release is fresh only while the clock is below its expiry, so 1800000000 at kNow is
    // already expired. "0" is a proper number and therefore expired, not malformed. A sign, a
    // leading space or a value beyond 64 bits (twenty nines) is malformed, not clamped.
    const Case cases[] = {
        {L"1800000001", ReleaseExpiryState::Fresh},
        {L"1800000000", ReleaseExpiryState::Expired}, // the expiry itself is past it
        {L"1799999999", ReleaseExpiryState::Expired},
        {L"0", ReleaseExpiryState::Expired},
        {L"", ReleaseExpiryState::Missing},
        {L"soon", ReleaseExpiryState::Malformed},
        {L"-1", ReleaseExpiryState::Malformed},
        {L" 1800000001", ReleaseExpiryState::Malformed},
        {L"99999999999999999999", ReleaseExpiryState::Malformed},
    };
    for (const Case& c : cases) {
        KeyValueMap manifest = ManifestWith(c.expires);
        if (c.expires[0] == L'\0')
            manifest.erase(L"expires");
        EXPECT_EQ(JudgeReleaseExpiry(manifest, kNow).state, c.state) << c.expires;
    }
    EXPECT_EQ(JudgeReleaseExpiry(ManifestWith(L"1800000001"), kNow).expires, 1800000001);
}

// The tolerance is exclusive: one second less in either direction gives no note, and a difference
// of exactly the tolerance does.
TEST(VerifiedReleaseChecks, HostDateFarFromTheClockIsNoted) {
    EXPECT_EQ(HostClockNote(0, kNow), L""); // no Date sent
    EXPECT_EQ(HostClockNote(kNow, kNow), L"");
    EXPECT_EQ(HostClockNote(kNow + kHostClockToleranceSeconds - 1, kNow), L"");
    EXPECT_EQ(HostClockNote(kNow - kHostClockToleranceSeconds + 1, kNow), L"");
    // Two days before 08:00:00 on the 15th is 08:00:00 on the 13th, and 7 seconds less is
    // 07:59:53. The dates show the seconds, while the difference is given in whole days.
    EXPECT_EQ(HostClockNote(kNow - 2 * 86400 - 7, kNow),
              L"the resource host's clock (its Date: 2027-01-13 07:59:53 UTC) is 2 days behind "
              L"this computer's (2027-01-15 08:00:00 UTC); a release's expiry is judged by this "
              L"computer's clock");
    EXPECT_NE(HostClockNote(kNow + kHostClockToleranceSeconds, kNow).find(L"is 1 hour ahead of"),
              std::wstring::npos);
}

TEST(VerifiedReleaseChecks, ReleaseNumbersStopBelow2To53) {
    // Starting at -1 shows that parsing "0" really stores a result.
    int64_t number = -1;
    EXPECT_TRUE(ParseReleaseNumber(L"0", number));
    EXPECT_EQ(number, 0);
    EXPECT_TRUE(ParseReleaseNumber(L"9007199254740991", number));
    // 9007199254740991 is 2^53 - 1, so the limit itself, 9007199254740992, is the first number
    // refused.
    EXPECT_EQ(number, kReleaseNumberLimit - 1);
    // Only plain digits count. Signs, spaces and a hex prefix are refused, unlike in
    // ParseManifestInteger, which reads "+9" as 9 and "12abc" as 12.
    for (const wchar_t* text :
         {L"9007199254740992", L"99999999999999999", L"", L"-1", L"+3", L"3 ", L"0x10", L"three"})
        EXPECT_FALSE(ParseReleaseNumber(text, number)) << text;
}

TEST(VerifiedReleaseChecks, MinimumReleaseTakesTheHigherOfBuildAndConfiguration) {
    // This build's own floor (VARNOQ_MINIMUM_RELEASE) is 0 unless it was built with one.
    const int64_t built = ChooseMinimumRelease(L"").number;
    EXPECT_TRUE(ChooseMinimumRelease(L"").valid);
    // The configuration can raise the build's floor but not lower it: "12" gives 12 on a build
    // with floor 0, and "0" leaves the floor where it is.
    EXPECT_EQ(ChooseMinimumRelease(L"12").number, std::max<int64_t>(built, 12));
    EXPECT_EQ(ChooseMinimumRelease(L"0").number, built);
    // A value that does not parse is reported as invalid instead of being passed over in favour of
    // the build's floor.
    for (const wchar_t* text : {L"twelve", L"-5", L"9007199254740992", L" 12"})
        EXPECT_FALSE(ChooseMinimumRelease(text).valid) << text;
}

TEST(VerifiedReleaseChecks, RefusalSaysWhichCheckFailed) {
    SignedManifest release;
    VerifiedReleaseContext context;
    context.now = kNow;
    struct Case {
        int64_t number;
        const wchar_t* expires;
        const wchar_t* minimum;
        const wchar_t* refusal; // part of it; empty: accepted
    };
    // The minimum is inclusive: release 4 passes with "4" and is refused with "5". An expiry of
    // 1800000100 lies 100 seconds ahead, which keeps the expiry check out of the other cases.
    // 1799999000 is 1000 seconds, or 16 min 40 s, before 08:00:00, hence 07:43:20. The rows with
    // an empty minimum need a build whose own floor is not above 4.
    const Case cases[] = {
        {4, L"1800000100", L"", L""},
        {4, L"1800000100", L"4", L""},
        {4, L"1800000100", L"5",
         L"not authentic: it offers release 4, below release 5, the oldest this launcher "
         L"accepts (MinimumRelease); nothing was changed"},
        {4, L"1800000100", L"x", L"the configured MinimumRelease is not a release number"},
        {kReleaseNumberLimit, L"1800000100", L"", L"it offers release 9007199254740992, 2^53 or"},
        {4, L"1799999000", L"",
         L"the resource host's release is older than its expiry; the operator's host may be "
         L"stale or hijacked (release 4 expired at 2027-01-15 07:43:20 UTC, this computer's "
         L"clock says 2027-01-15 08:00:00 UTC); nothing was changed"},
        {4, L"", L"", L"release 4 has no expiry (it was signed by an older varnoq-publish)"},
        {4, L"x", L"", L"no valid expires line"},
    };
    for (const Case& c : cases) {
        // The number judged is this one, not the manifest's release line, which ManifestWith
        // leaves at 4 in every case.
        release.release = c.number;
        context.configuredMinimum = c.minimum;
        KeyValueMap manifest = ManifestWith(c.expires);
        const std::wstring refusal = RefusalOfVerifiedRelease(manifest, release, context);
        // Acceptance needs an exact comparison, because find() with an empty text matches any
        // refusal.
        if (c.refusal[0] == L'\0')
            EXPECT_EQ(refusal, L"") << c.number;
        else
            EXPECT_NE(refusal.find(c.refusal), std::wstring::npos) << refusal;
    }
}

TEST(VerifiedReleaseChecks, ExpiryRefusalPointsAtAClockThatRunsAhead) {
    SignedManifest release;
    release.release = 4;
    VerifiedReleaseContext context;
    context.now = kNow;
    // This expiry is 10000 seconds before kNow, so it has passed by this computer's clock. A host
    // date three days back, 1799740800, still lies before it, and that is when the refusal adds
    // the hint about the clock.
    const KeyValueMap manifest = ManifestWith(L"1799990000");
    // The host's clock is still before the expiry, this computer's three days ahead.
    context.hostDate = kNow - 3 * 86400;
    EXPECT_NE(RefusalOfVerifiedRelease(manifest, release, context)
                  .find(L"; this computer's clock is 3 days ahead of the resource host's: if its "
                        L"date is wrong, set it right and start again; nothing was changed"),
              std::wstring::npos);
    // A host that agrees with the clock: no such hint.
    context.hostDate = kNow - 30;
    // Thirty seconds back is still after the expiry, so both clocks agree that the release has
    // expired.
    EXPECT_EQ(RefusalOfVerifiedRelease(manifest, release, context).find(L"ahead of"),
              std::wstring::npos);
}

TEST(VerifiedReleaseChecks, ClockShiftMovesTheClockBothWays) {
    const char* before = std::getenv("VARNOQ_CLOCK_SHIFT_SECONDS");
    // The helper below removes the variable instead of restoring it, so a shift set from outside
    // would be lost; the test stops before that.
    ASSERT_EQ(before, nullptr) << "run without a clock shift";
    const auto withShift = [](const char* shift) {
#ifdef _WIN32
        _putenv_s("VARNOQ_CLOCK_SHIFT_SECONDS", shift);
#else
        setenv("VARNOQ_CLOCK_SHIFT_SECONDS", shift, 1);
#endif
        // The clock is read while the variable is set. The two readings may fall on either side of
        // a second, hence the tolerance of 1 in the checks.
        const int64_t shifted = ReleaseClockNow() - static_cast<int64_t>(std::time(nullptr));
#ifdef _WIN32
        // On Windows an empty value removes the variable.
        _putenv_s("VARNOQ_CLOCK_SHIFT_SECONDS", "");
#else
        unsetenv("VARNOQ_CLOCK_SHIFT_SECONDS");
#endif
        return shifted;
    };
    // 691200 seconds are 8 days, and 2592000 are 30.
    EXPECT_NEAR(withShift("691200"), 691200, 1);
    EXPECT_NEAR(withShift("-2592000"), -2592000, 1);
    // The whole text must be a number: taking just the leading 8 would give a shift of 8 seconds
    // and fail the tolerance of 1.
    EXPECT_NEAR(withShift("8 days"), 0, 1); // not a number: no shift
    EXPECT_NEAR(ReleaseClockNow(), static_cast<int64_t>(std::time(nullptr)), 1);
}

} // namespace
