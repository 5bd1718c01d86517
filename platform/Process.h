#pragma once
// Processes: snapshot from /proc, termination with SIGKILL, start without a shell.
#include "platform/Win32Names.h"
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct ProcessEntry {
    uint32_t pid = 0;
    std::wstring exeFile; // executable file name without folder
};

// All processes; like a Windows snapshot, the first entry is the idle pseudo-process
// (pid 0, "[System Process]").
std::vector<ProcessEntry> SnapshotProcesses();
bool TerminateProcessById(uint32_t pid);
uint32_t GetCurrentProcessId();

// Full path of the running executable in Windows form (see Paths.h).
std::wstring GetModuleFileName();

// The full path (Windows form, as GetModuleFileName gives it) of process pid's
// executable; empty when it cannot be read (ended, or not this user's to look at).
std::wstring ProcessExecutablePath(uint32_t pid);
// Whether process pid runs as the user this process runs as; false when it cannot tell.
bool ProcessOfCurrentUser(uint32_t pid);
// Ends process pid and waits up to waitMs for it to be gone; true when it has ended.
bool TerminateProcessAndWait(uint32_t pid, uint32_t waitMs);

// A lock that one process of this user holds at a time: a named mutex with the user's
// SID in its name on Windows, an flock on a file in the user's temporary folder on
// Linux. Released when the object ends or the process does, however it ends.
class UserLock {
public:
    explicit UserLock(const std::wstring& name); // tries once, without waiting
    ~UserLock();
    UserLock(const UserLock&) = delete;
    UserLock& operator=(const UserLock&) = delete;

    bool Held() const { return m_held; }
    // Waits up to waitMs for the holder to let go; true once held.
    bool Wait(uint32_t waitMs);

private:
    bool TryOnce();

    bool m_held = false;
    intptr_t m_handle = -1; // the mutex (Windows) or the lock file (Linux)
};

// Starts exe (Windows form) with commandLine as its one argument (no argument when
// it is empty), no shell, current folder workDir. The file is made executable for its
// owner first when it is not (zip and HTTP carry no mode bits). A Windows program
// ("MZ" at its start) is run by Wine (VARNOQ_WINE names the runner when set, else
// wine along PATH) with the same argument and folder; without one the start fails
// with kErrorProgramNeedsOtherSystem (ErrorText.h). The child is not waited for.
// False when it cannot be started, with the reason as the last error.
bool CreateProcess(const std::wstring& exe, const std::wstring& commandLine,
                   const std::wstring& workDir, uint32_t* pid = nullptr);

// Hands an address to the desktop's default browser (VARNOQ_BROWSER names the
// program when set, else xdg-open), without a shell.
bool OpenInDefaultBrowser(const std::wstring& url);

// Stops the process as a job-control stop does (SIGSTOP) until someone continues or
// ends it: lets a test look at a program frozen at a chosen point. Nothing on Windows.
void StopOwnProcess();

// Ends the process at once with code, after flushing standard streams; no static
// destructors run (a worker thread may still be running).
[[noreturn]] void ExitProcessNow(int code);

} // namespace platform
