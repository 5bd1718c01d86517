/*
 * Judges a manifest's expiry against a time the caller passes in, and words a note when the host's
 * clock and this computer's are far apart.
 */
#include "update/signed/ReleaseExpiry.h"

#include "sys/UtcTime.h"
#include "update/signed/SignedDigest.h"

ReleaseExpiry JudgeReleaseExpiry(const KeyValueMap& manifest, int64_t now) {
    ReleaseExpiry expiry;
    const auto it = manifest.find(L"expires");
    if (it == manifest.end())
        return expiry;
    uint64_t expires = 0;
    if (!ParseByteCount(it->second, expires)) {
        expiry.state = ReleaseExpiryState::Malformed;
        return expiry;
    }
    // ParseByteCount refuses anything above INT64_MAX, so this cast cannot turn negative.
    expiry.expires = static_cast<int64_t>(expires);
    // With an expiry of 1000, a now of 999 is Fresh and 1000 is Expired.
    expiry.state = now >= expiry.expires ? ReleaseExpiryState::Expired : ReleaseExpiryState::Fresh;
    return expiry;
}

std::wstring HostClockNote(int64_t hostDate, int64_t now) {
    if (hostDate <= 0)
        return L"";
    const int64_t apart = hostDate > now ? hostDate - now : now - hostDate;
    // A gap of 3599 seconds gives no note; 3600 does.
    if (apart < kHostClockToleranceSeconds)
        return L"";
    return L"the resource host's clock (its Date: " + UtcTimeText(hostDate) + L") is " +
           DurationText(apart) + (hostDate > now ? L" ahead of" : L" behind") +
           L" this computer's (" + UtcTimeText(now) +
           L"); a release's expiry is judged by this computer's clock";
}
