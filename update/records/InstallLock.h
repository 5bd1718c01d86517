#pragma once
// One update run at a time per installation: the launcher and varnoq-update hold an
// exclusive lock on "varnoq-update.lock" in the installation folder for the whole run.
// The system releases it when the process ends, however it ends, so a killed run never
// keeps the next one out.
#include "platform/FileLock.h"

#include <cstdint>
#include <string>

// The file name appended to the installation folder.
extern const wchar_t* const kInstallLockFile;

// How long a second run waits for the first before it gives up.
inline constexpr uint32_t kInstallLockWaitMs = 30000;

// What a run that could not get the lock in time tells the player.
inline constexpr const wchar_t* kAnotherUpdateRunning = L"another update of this game is running";

// Takes the lock of installDir (ending with a backslash), waiting up to waitMs.
platform::FileLock LockInstall(const std::wstring& installDir, uint32_t waitMs);
