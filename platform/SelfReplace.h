#pragma once
// What replacing the running launcher needs of the system: setting the running
// program aside while it runs, running a program to read its answer within a bounded
// time, and starting a program with exactly a given argument list.
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// The platform's name in the launcher's manifest lines: "windows" or "linux".
const wchar_t* LauncherPlatformName();

// Keeps the running program under a second name, aside (replaced when present), so it
// can come back when the new one cannot start. Linux: a second link to the same file,
// so the program's own name never goes missing, and the new one is then renamed over
// it. Windows: the running .exe is renamed (allowed while it runs; replacing it is
// not), and the new one is then moved to the free name. False with the last error.
bool SetRunningProgramAside(const std::wstring& program, const std::wstring& aside);

// Makes a fetched program runnable (Linux: mode 0755; nothing on Windows).
bool MakeProgramRunnable(const std::wstring& path);

enum class ProgramRun { Ended, DidNotStart, TimedOut };

// Runs program with args (UTF-8), reads up to 4 KiB of its standard output and waits
// up to waitMs for it to end; one that has not ended then is ended. exitCode is set
// when it Ended.
ProgramRun RunProgramForOutput(const std::wstring& program, const std::vector<std::string>& args,
                               uint32_t waitMs, std::string& output, uint32_t& exitCode);

// Starts program with exactly args (UTF-8, after the program's own name) in workDir,
// without a shell and without waiting for it; true once the system started it.
bool StartProgramWithArguments(const std::wstring& program, const std::vector<std::string>& args,
                               const std::wstring& workDir);

} // namespace platform
