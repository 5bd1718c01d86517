/*
 * Locks an installation through one file name, appended to installDir without a separator.
 */
#include "update/records/InstallLock.h"

const wchar_t* const kInstallLockFile = L"varnoq-update.lock";

platform::FileLock LockInstall(const std::wstring& installDir, uint32_t waitMs) {
    return platform::FileLock::Acquire(installDir + kInstallLockFile, waitMs);
}
