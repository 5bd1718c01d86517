#include "sys/ProcessHelpers.h"

#include "platform/Process.h"
#include "sys/AsciiLower.h"

#include <vector>

namespace {

std::wstring FileNameOf(const std::wstring& path) {
    const size_t slash = path.rfind(L'\\');
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

} // namespace

bool TerminateProcessByName(const std::wstring& exePath, uint32_t sparedPid, uint32_t waitMs) {
    const std::vector<platform::ProcessEntry> snapshot = platform::SnapshotProcesses();
    if (snapshot.empty())
        return false;
    const std::wstring wanted = ToLowerAscii(FileNameOf(exePath));
    const std::wstring wantedPath = ToLowerAscii(exePath);
    if (wanted.empty())
        return false;
    // The first entry is the idle pseudo-process, never a candidate.
    for (size_t i = 1; i < snapshot.size(); ++i) {
        const platform::ProcessEntry& entry = snapshot[i];
        if (entry.pid == sparedPid || ToLowerAscii(entry.exeFile) != wanted)
            continue;
        if (ToLowerAscii(platform::ProcessExecutablePath(entry.pid)) != wantedPath ||
            !platform::ProcessOfCurrentUser(entry.pid))
            continue;
        // Whether the kill itself succeeds is not looked at.
        platform::TerminateProcessAndWait(entry.pid, waitMs);
        return true;
    }
    return false;
}
