#include "platform/FileLock.h"

#include "platform/win32/LinkFreeFolder.h"
#include "platform/win32/SystemPath.h"

#include <chrono>
#include <thread>
#include <utility>
#include <windows.h>

namespace platform {

namespace {

HANDLE AsHandle(intptr_t handle) {
    return reinterpret_cast<HANDLE>(handle);
}

} // namespace

FileLock FileLock::Acquire(const std::wstring& path, uint32_t waitMs) {
    FileLock lock;
    bool lastIsLink = false;
    if (!win32::PathAvoidsLinks(path, lastIsLink))
        return lock;
    if (lastIsLink) {
        ::SetLastError(ERROR_ACCESS_DENIED);
        return lock;
    }
    // Shared opens: the lock is the byte range, not the handle, so a second run can open
    // the file and wait for the range.
    HANDLE handle = ::CreateFileW(win32::SystemPath(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return lock;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        OVERLAPPED at{};
        if (::LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                         &at)) {
            lock.m_handle = reinterpret_cast<intptr_t>(handle);
            return lock;
        }
        const DWORD error = ::GetLastError();
        if (error != ERROR_LOCK_VIOLATION && error != ERROR_IO_PENDING) {
            ::CloseHandle(handle);
            ::SetLastError(error);
            return lock;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::CloseHandle(handle);
    lock.m_heldElsewhere = true;
    ::SetLastError(ERROR_LOCK_VIOLATION);
    return lock;
}

void FileLock::CloseSystemHandle(intptr_t handle) {
    // Closing the handle ends the lock (and so does the end of the process).
    ::CloseHandle(AsHandle(handle));
}

} // namespace platform
