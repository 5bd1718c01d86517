#include "sys/ProcessHelpers.h"

#include "platform/Process.h"
#include "sys/AsciiLower.h"

#include <vector>

bool TerminateProcessByName(const std::wstring& name, uint32_t sparedPid) {
    const std::vector<platform::ProcessEntry> snapshot = platform::SnapshotProcesses();
    if (snapshot.empty())
        return false;
    const std::wstring wanted = ToLowerAscii(name);
    // The first entry is the idle pseudo-process, never a candidate.
    for (size_t i = 1; i < snapshot.size(); ++i) {
        const platform::ProcessEntry& entry = snapshot[i];
        if (entry.pid == sparedPid || ToLowerAscii(entry.exeFile) != wanted)
            continue;
        // Whether the kill itself succeeds is not looked at.
        platform::TerminateProcessById(entry.pid);
        return true;
    }
    return false;
}
