#pragma once
// How fresh a verified manifest is: its "expires:<seconds since 1970, UTC>" line, signed
// like every line, judged by this computer's clock. A release past its expiry is what a
// stale mirror or a hijacked host serves when it holds the operator's releases back.
#include "update/KeyValueMap.h"

#include <cstdint>
#include <string>

enum class ReleaseExpiryState { Fresh, Expired, Missing, Malformed };

struct ReleaseExpiry {
    ReleaseExpiryState state = ReleaseExpiryState::Missing;
    int64_t expires = 0; // with Fresh and Expired
};

// Expired once now has reached the expiry.
ReleaseExpiry JudgeReleaseExpiry(const KeyValueMap& manifest, int64_t now);

// How far the host's Date may be from this computer's clock before it is logged. Clocks
// that nobody sets drift by minutes, which means nothing against an expiry of days; an
// hour or more is a clock set wrong (a time zone taken for UTC, a flat clock battery) or
// an answer replayed from the past, and either explains a refusal for expiry.
inline constexpr int64_t kHostClockToleranceSeconds = 3600;

// The log line for a host whose Date (seconds since 1970; 0: it sent none) is further
// than the tolerance from now; empty otherwise.
std::wstring HostClockNote(int64_t hostDate, int64_t now);
