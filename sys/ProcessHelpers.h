#pragma once
#include <cstdint>
#include <string>

// How long a newer copy waits for the older one it ended to be gone.
constexpr uint32_t kOlderCopyWaitMs = 5000;

// Terminates the first other process that runs the executable at exePath (the same
// file name without regard to case, then the same full path) as the same user, sparing
// the process sparedPid, and waits up to waitMs for it to be gone. A program of that
// name in another folder, or another user's, is never touched. True when one was found.
bool TerminateProcessByName(const std::wstring& exePath, uint32_t sparedPid,
                            uint32_t waitMs = kOlderCopyWaitMs);
