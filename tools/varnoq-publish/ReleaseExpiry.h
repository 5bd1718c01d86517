#pragma once
// The expiry of a signed release: the manifest line "expires:<seconds since 1970, UTC>",
// signed like every line. Launchers with a key refuse a release once their clock has
// passed it; --refresh renews it without publishing.
#include "Outcome.h"
#include "PublishOptions.h"
#include "SiteState.h"

#include <ostream>
#include <string>

namespace publish {

// Now plus days, in seconds since 1970.
long long ExpiryAfterDays(int days);

// "expires:N\n".
std::string ExpiresLine(long long expires);

// The live manifest's expires value; 0 without a valid one.
long long LiveExpiry(const SiteState& site);

// "2027-01-11 20:15:00 UTC (in 7 days)".
std::string ExpiryText(long long expires);

// The manifest text with its expires line set to expires: the line replaced where it is,
// else put after the release line (or at the end); every other byte stays.
std::string WithExpiry(const std::string& manifest, long long expires);

// --refresh: the live signed release's manifest and signature written again with a new
// expiry (signature first, then the manifest, each by an atomic rename, under the
// site's lock), nothing else touched. Refused for a site that is not signed with the key.
Outcome RefreshRelease(const PublishOptions& options, std::ostream& report, std::ostream& notes);

} // namespace publish
