#pragma once
// Replacing a release key or the root key: a new key statement signed by the root (and,
// for a new root, by the old one too), written under the site's lock. A new release key
// also has the live release published again under it, so launchers that take the new
// statement find a release they accept at once.
#include "Outcome.h"
#include "PublishOptions.h"

#include <ostream>

namespace publish {

Outcome RotateKeys(const PublishOptions& options, std::ostream& report, std::ostream& notes);

} // namespace publish
