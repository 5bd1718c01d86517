#include "platform/Process.h"

#include "platform/ErrorCodes.h"
#include "platform/win32/ModulePath.h"

#include <cstdio>
#include <tlhelp32.h>

namespace platform {

namespace win32 {

namespace {

bool IsDriveRoot(const std::wstring& path, size_t at) {
    if (path.size() < at + 3)
        return false;
    // Setting bit 0x20 turns an ASCII capital into its small letter, so one range covers both
    // cases.
    const wchar_t letter = path[at] | 0x20;
    return letter >= L'a' && letter <= L'z' && path[at + 1] == L':' && path[at + 2] == L'\\';
}

bool StartsWith(const std::wstring& text, const wchar_t* prefix) {
    return text.rfind(prefix, 0) == 0;
}

} // namespace

std::wstring FullModulePath(const std::wstring& reported) {
    if (StartsWith(reported, L"\\\\?\\")) {
        if (IsDriveRoot(reported, 4))
            return reported.substr(4);
        // The prefix is 8 characters long, so substr(8) starts at the server name and the two
        // backslashes are put back before it.
        if (StartsWith(reported, L"\\\\?\\UNC\\"))
            return L"\\\\" + reported.substr(8);
        return reported;
    }
    if (reported.empty() || IsDriveRoot(reported, 0) || StartsWith(reported, L"\\\\"))
        return reported;
    return L"\\\\?\\" + reported;
}

} // namespace win32

std::vector<ProcessEntry> SnapshotProcesses() {
    std::vector<ProcessEntry> entries;
    HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot != INVALID_HANDLE_VALUE) {
        PROCESSENTRY32W entry{};
        // Process32FirstW fails unless dwSize is set beforehand.
        entry.dwSize = sizeof entry;
        for (BOOL more = ::Process32FirstW(snapshot, &entry); more;
             more = ::Process32NextW(snapshot, &entry))
            entries.push_back({entry.th32ProcessID, entry.szExeFile});
        ::CloseHandle(snapshot);
    }
    // Windows lists the idle pseudo-process first; callers skip the first entry. A
    // snapshot without it (Wine lists none) gets it, so no real process is skipped.
    if (entries.empty() || entries.front().pid != 0)
        entries.insert(entries.begin(), {0, L"[System Process]"});
    return entries;
}

bool TerminateProcessById(uint32_t pid) {
    HANDLE process = ::OpenProcess(PROCESS_TERMINATE, FALSE, pid);
    if (!process)
        return false;
    // The process gets exit code 0. True means that its end was started, and it may still exist
    // for a moment afterwards.
    const bool ended = ::TerminateProcess(process, 0) != 0;
    ::CloseHandle(process);
    return ended;
}

uint32_t GetCurrentProcessId() {
    return ::GetCurrentProcessId();
}

std::wstring GetModuleFileName() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD got =
            ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (got == 0)
            return std::wstring();
        // A result equal to the buffer size means the path was cut short, so the buffer doubles,
        // from 260 to 520 and so on, until the path and its null fit.
        if (got < buffer.size()) {
            buffer.resize(got);
            return win32::FullModulePath(buffer);
        }
        buffer.resize(buffer.size() * 2);
    }
}

void StopOwnProcess() {}

[[noreturn]] void ExitProcessNow(int code) {
    // TerminateProcess discards what the C streams still buffer, so they are flushed first.
    std::fflush(nullptr);
    // Ends at once: ExitProcess would run the runtime's exit handlers and detach
    // notifications while a worker thread may still be running.
    ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(code));
    for (;;)
        ::Sleep(INFINITE);
}

} // namespace platform
