#pragma once
// An exclusive lock on a lock file (Windows form path), held while the object lives and
// released by the system when the process ends, however it ends (flock on Linux,
// LockFileEx on Windows). The file itself stays; only holding it means anything.
#include "platform/FilesInUse.h" // kErrorLockViolation

#include <cstdint>
#include <string>

namespace platform {

class FileLock {
public:
    // Creates the file when missing and takes the lock, trying again until waitMs have
    // passed. An empty lock when another process (or another FileLock of this one) kept
    // it all that time (GetLastError() 33) or the file cannot be made.
    static FileLock Acquire(const std::wstring& path, uint32_t waitMs);

    FileLock() = default;
    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&& other) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock();

    explicit operator bool() const { return m_handle != kNone; }
    // Whether Acquire failed because the lock was held elsewhere (not for another reason).
    bool WasHeldElsewhere() const { return m_heldElsewhere; }
    void Release();

private:
    static void CloseSystemHandle(intptr_t handle); // the system's own close, per platform
    static constexpr intptr_t kNone = -1;
    intptr_t m_handle = kNone; // a descriptor on Linux, a HANDLE on Windows
    bool m_heldElsewhere = false;
};

} // namespace platform
