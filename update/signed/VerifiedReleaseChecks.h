#pragma once
// What a manifest must pass once its signature verified, whatever key verified it,
// before anything of it is recorded or fetched: a release number below 2^53 and not
// below the launcher's minimum release, and an expiry this computer's clock has not
// reached.
#include "update/KeyValueMap.h"
#include "update/signed/SignedManifest.h"

#include <cstdint>
#include <string>

struct VerifiedReleaseContext {
    int64_t now = 0;      // this computer's clock (ReleaseClockNow)
    int64_t hostDate = 0; // the resource host's Date for the manifest's signature; 0: none
    std::wstring configuredMinimum; // the configuration's MinimumRelease
};

// Empty when the release passes; else the run's failure as the player is told it. A
// host's Date far from the clock is logged either way.
std::wstring RefusalOfVerifiedRelease(const KeyValueMap& manifest, const SignedManifest& release,
                                      const VerifiedReleaseContext& context);

// The failure of a run that refused the release for why.
std::wstring NotAuthenticFailure(const std::wstring& why);
