/*
 * Polls the site's lock file until the lock is taken, the attempt fails or a stop is requested.
 * The caller passes the lock object in, and so holds the lock through it once this returns
 * success.
 */
#include "SiteLock.h"

#include "SiteLayout.h"
#include "StopRequest.h"

#include <chrono>
#include <thread>

namespace publish {

Outcome TakeSiteLock(const std::filesystem::path& siteDir, platform::HostFileLock& lock,
                     std::ostream& notes) {
    const std::filesystem::path path = siteDir / kLockFileName;
    bool told = false;
    for (;;) {
        switch (lock.TryTake(path)) {
        case platform::HostFileLock::Attempt::Taken:
            return Outcome::Success();
        case platform::HostFileLock::Attempt::Failed:
            return Outcome::Failed("varnoq-publish: cannot lock " + path.string() + ": " +
                                   platform::HostErrorText());
        case platform::HostFileLock::Attempt::Busy:
            break;
        }
        // Told once per wait, and flushed so that the note shows before the waiting rather than
        // after it.
        if (!told) {
            notes << "varnoq-publish: another publish to " << siteDir.string()
                  << " is running; waiting for it to finish\n";
            notes.flush();
            told = true;
        }
        // Looked at only after a busy attempt, so a free lock is taken even when a stop is already
        // requested.
        if (StopFlag())
            return Outcome::Failed("varnoq-publish: interrupted while waiting for another "
                                   "publish; nothing was written");
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

} // namespace publish
