#pragma once
// One publish (or prune) at a time per site: a second one waits for the first to end.
// The lock is the system's file lock on "varnoq-publish.lock" at the site's top, so a
// publish that was killed or lost its power holds nothing afterwards.
#include "Outcome.h"

#include "platform/HostFiles.h"

#include <filesystem>
#include <ostream>

namespace publish {

// Takes the lock, waiting (and saying so on notes) while another publish holds it; a
// stop request while waiting ends the wait with a failure.
Outcome TakeSiteLock(const std::filesystem::path& siteDir, platform::HostFileLock& lock,
                     std::ostream& notes);

} // namespace publish
