#include "platform/Process.h"

#include "platform/ErrorCodes.h"
#include "platform/win32/QuotedArgument.h"

#include <shellapi.h>

namespace platform {

namespace {

constexpr DWORD kErrorElevationRequired = 740; // ERROR_ELEVATION_REQUIRED

bool StartsWithIgnoringCase(const std::wstring& text, const std::wstring& prefix) {
    if (text.size() < prefix.size())
        return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (::towlower(text[i]) != prefix[i])
            return false;
    return true;
}

bool StartElevated(const std::wstring& exe, const std::wstring& commandLine,
                   const std::wstring& workDir, uint32_t* pid) {
    const std::wstring parameters = commandLine.empty() ? L"" : QuotedArgument(commandLine);
    SHELLEXECUTEINFOW shell{};
    shell.cbSize = sizeof shell;
    // The process handle, for its id; no window of the shell's own, no zone check of
    // a file the launcher itself installed.
    shell.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI | SEE_MASK_NOZONECHECKS;
    shell.lpVerb = L"open";
    shell.lpFile = exe.c_str();
    shell.lpParameters = parameters.empty() ? nullptr : parameters.c_str();
    shell.lpDirectory = workDir.empty() ? nullptr : workDir.c_str();
    shell.nShow = SW_SHOWNORMAL;
    if (!::ShellExecuteExW(&shell))
        return false;
    if (shell.hProcess) {
        if (pid)
            *pid = ::GetProcessId(shell.hProcess);
        ::CloseHandle(shell.hProcess);
    } else if (pid) {
        *pid = 0;
    }
    return true;
}

} // namespace

bool CreateProcess(const std::wstring& exe, const std::wstring& commandLine,
                   const std::wstring& workDir, uint32_t* pid) {
    // The program is named on its own; the command line carries its name first (the
    // new process's argv[0]) and then commandLine as one argument.
    std::wstring line = QuotedArgument(exe);
    if (!commandLine.empty())
        line += L" " + QuotedArgument(commandLine);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!::CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                          workDir.empty() ? nullptr : workDir.c_str(), &startup, &info)) {
        // A game whose manifest asks for administrator rights: the shell starts it, with
        // the system's elevation prompt.
        if (::GetLastError() == kErrorElevationRequired)
            return StartElevated(exe, commandLine, workDir, pid);
        return false;
    }
    if (pid)
        *pid = info.dwProcessId;
    ::CloseHandle(info.hThread);
    ::CloseHandle(info.hProcess);
    return true;
}

bool OpenInDefaultBrowser(const std::wstring& url) {
    // Only web addresses: anything else (file:, custom schemes, programs) would let a
    // page make the shell open or run local things.
    if (!StartsWithIgnoringCase(url, L"http://") && !StartsWithIgnoringCase(url, L"https://")) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    const HINSTANCE result =
        ::ShellExecuteW(nullptr, L"open", url.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    return reinterpret_cast<intptr_t>(result) > 32;
}

} // namespace platform
