/*
 * Takes an exclusive advisory flock on a file, created if missing, by polling until it is won or
 * the wait runs out; the lock lasts as long as the descriptor kept in the returned object.
 */
#include "platform/FileLock.h"

#include "platform/ErrorCodes.h"
#include "platform/linux/HostFs.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace platform {

FileLock FileLock::Acquire(const std::wstring& path, uint32_t waitMs) {
    FileLock lock;
    std::string host;
    if (!host::MapToHost(path, host))
        return lock;
    // Never through a link: the lock is the file in the installation folder itself.
    const int fd = host::OpenHostPath(host, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        host::SetErrorFromErrno(errno, host);
        return lock;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        SetLastError(kErrorAccessDenied);
        return lock;
    }
    // The deadline is checked only after a failed try, so waitMs 0 still tries once; with 120 the
    // tries fall at about 0, 50, 100 and 150 ms.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            lock.m_handle = fd;
            return lock;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            // Recorded before the close, which may overwrite errno.
            host::SetErrorFromErrno(errno, host);
            ::close(fd);
            return lock;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::close(fd);
    // Only this exit sets the flag, which tells a timeout from a path or system error.
    lock.m_heldElsewhere = true;
    SetLastError(kErrorLockViolation);
    return lock;
}

void FileLock::CloseSystemHandle(intptr_t handle) {
    // Closing the descriptor ends the lock (and so does the end of the process).
    ::close(static_cast<int>(handle));
}

} // namespace platform
