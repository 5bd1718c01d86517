#include "platform/SelfReplace.h"

#include "platform/Text.h"
#include "platform/Win32Names.h"
#include "platform/win32/QuotedArgument.h"

namespace platform {

namespace {

std::wstring CommandLineOf(const std::wstring& program, const std::vector<std::string>& args) {
    std::wstring line = QuotedArgument(program);
    for (const std::string& arg : args)
        line += L" " + QuotedArgument(FromUtf8(arg));
    return line;
}

// Closes a handle where it was taken.
struct HandleCloser {
    HANDLE handle = nullptr;
    ~HandleCloser() {
        if (handle && handle != INVALID_HANDLE_VALUE)
            ::CloseHandle(handle);
    }
};

} // namespace

const wchar_t* LauncherPlatformName() {
    return L"windows";
}

bool SetRunningProgramAside(const std::wstring& program, const std::wstring& aside) {
    // A running image may be renamed (its section keeps the file, not its name), never
    // replaced or deleted.
    return ::MoveFileExW(program.c_str(), aside.c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

bool MakeProgramRunnable(const std::wstring&) {
    return true;
}

ProgramRun RunProgramForOutput(const std::wstring& program, const std::vector<std::string>& args,
                               uint32_t waitMs, std::string& output, uint32_t& exitCode) {
    output.clear();
    SECURITY_ATTRIBUTES inherit{};
    inherit.nLength = sizeof inherit;
    inherit.bInheritHandle = TRUE;
    HandleCloser readEnd, writeEnd;
    if (!::CreatePipe(&readEnd.handle, &writeEnd.handle, &inherit, 64 * 1024))
        return ProgramRun::DidNotStart;
    ::SetHandleInformation(readEnd.handle, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writeEnd.handle;
    startup.hStdError = writeEnd.handle;
    startup.hStdInput = nullptr;
    std::wstring line = CommandLineOf(program, args);
    PROCESS_INFORMATION info{};
    if (!::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                          nullptr, nullptr, &startup, &info))
        return ProgramRun::DidNotStart;
    HandleCloser process{info.hProcess}, thread{info.hThread};
    ::CloseHandle(writeEnd.handle);
    writeEnd.handle = nullptr;
    // The answer is a line, far below the pipe's buffer: the program never waits on it.
    if (::WaitForSingleObject(info.hProcess, waitMs) != WAIT_OBJECT_0) {
        ::TerminateProcess(info.hProcess, 1);
        ::WaitForSingleObject(info.hProcess, 5000);
        return ProgramRun::TimedOut;
    }
    DWORD available = 0;
    while (output.size() < 4096 &&
           ::PeekNamedPipe(readEnd.handle, nullptr, 0, nullptr, &available, nullptr) &&
           available > 0) {
        char buffer[512];
        DWORD got = 0;
        if (!::ReadFile(readEnd.handle, buffer, sizeof buffer, &got, nullptr) || got == 0)
            break;
        output.append(buffer, got);
    }
    DWORD code = 0;
    ::GetExitCodeProcess(info.hProcess, &code);
    exitCode = code;
    return ProgramRun::Ended;
}

bool StartProgramWithArguments(const std::wstring& program, const std::vector<std::string>& args,
                               const std::wstring& workDir) {
    std::wstring line = CommandLineOf(program, args);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                          workDir.empty() ? nullptr : workDir.c_str(), &startup, &info))
        return false;
    ::CloseHandle(info.hThread);
    ::CloseHandle(info.hProcess);
    return true;
}

} // namespace platform
