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
