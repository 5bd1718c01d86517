/*
 * Helps a caller whose file operation failed because another program holds the file.
 * RetryWhileInUse reads the last error of that failed operation, repeats it with growing pauses,
 * and for an .exe or .dll finally tries with the old file renamed out of the way.
 * ProgramsUsingFile asks Restart Manager who holds the file, for a message to the user. Both
 * depend on the thread's last error, so they save and restore it around their own system calls.
 */
#include "platform/FilesInUse.h"

#include "platform/ErrorCodes.h"
#include "platform/win32/SystemPath.h"

#include <algorithm>
#include <cstdlib>
#include <cwctype>
#include <restartmanager.h>

namespace platform {

bool IsFileInUseError(long error, const std::wstring& path) {
    if (error == kErrorSharingViolation || error == kErrorLockViolation)
        return true;
    if (error != kErrorAccessDenied)
        return false;
    // A read-only file or a folder in the way is refused for good; a running program's
    // image or a file being deleted by its holder answers 5 as long as it is held.
    const DWORD attributes = ::GetFileAttributesW(win32::SystemPath(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES &&
           !(attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY));
}

namespace {

// Restart Manager from System32 by its full path, when the program asks: it is no
// library every program loads, and most runs never need it.
struct RestartManager {
    HMODULE module = nullptr;
    decltype(&::RmStartSession) start = nullptr;
    decltype(&::RmRegisterResources) registerResources = nullptr;
    decltype(&::RmGetList) getList = nullptr;
    decltype(&::RmEndSession) end = nullptr;

    RestartManager() {
        wchar_t system[MAX_PATH + 1] = {};
        const UINT length = ::GetSystemDirectoryW(system, MAX_PATH);
        if (length == 0 || length >= MAX_PATH)
            return;
        // The full path keeps the DLL search order out of it, so a file of the same name beside
        // the program is not picked up.
        module = ::LoadLibraryW((std::wstring(system, length) + L"\\rstrtmgr.dll").c_str());
        if (!module)
            return;
        start = Function<decltype(start)>("RmStartSession");
        registerResources = Function<decltype(registerResources)>("RmRegisterResources");
        getList = Function<decltype(getList)>("RmGetList");
        end = Function<decltype(end)>("RmEndSession");
    }
    ~RestartManager() {
        if (module)
            ::FreeLibrary(module);
    }
    // A copy would free the same module twice.
    RestartManager(const RestartManager&) = delete;
    RestartManager& operator=(const RestartManager&) = delete;

    // True only when the library loaded and all four functions were found, so no call goes through
    // a null pointer.
    explicit operator bool() const { return start && registerResources && getList && end; }

    template <class F> F Function(const char* name) const {
        return reinterpret_cast<F>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
    }
};

DWORD InUseWaitMs() {
    if (const char* setting = std::getenv("VARNOQ_IN_USE_WAIT_MS")) {
        const long ms = std::strtol(setting, nullptr, 10);
        // A value outside 0 to 60000 falls back to the default. 0 means no repeats at all, and a
        // module goes straight to the rename.
        if (ms >= 0 && ms <= 60000)
            return static_cast<DWORD>(ms);
    }
    return 2000;
}

bool EndsWith(const std::wstring& text, const wchar_t* suffix) {
    const std::wstring tail(suffix);
    return text.size() >= tail.size() &&
           std::equal(tail.begin(), tail.end(), text.end() - tail.size(),
                      [](wchar_t a, wchar_t b) { return std::towlower(a) == std::towlower(b); });
}

bool IsModule(const std::wstring& path) {
    return EndsWith(path, L".exe") || EndsWith(path, L".dll");
}

// Windows refuses to overwrite or delete a running module but usually lets it be renamed. Moving
// it aside frees the name for the attempt, while running programs keep using the renamed file.
bool AttemptWithModuleAside(const std::wstring& path, const std::function<bool()>& attempt) {
    std::wstring aside = path + L".varnoq-old";
    // Clears what an earlier replacement left behind. If that file is still in use, the tick count
    // gives this one a name of its own.
    if (!::DeleteFileW(win32::SystemPath(aside).c_str()) &&
        ::GetLastError() != ERROR_FILE_NOT_FOUND)
        aside += L"-" + std::to_wstring(::GetTickCount64());
    if (!::MoveFileExW(win32::SystemPath(path).c_str(), win32::SystemPath(aside).c_str(),
                       MOVEFILE_WRITE_THROUGH))
        return false;
    if (!attempt()) {
        // Saved because moving the old module back sets the last error too. The move replaces
        // anything the failed attempt left at path.
        const DWORD error = ::GetLastError();
        ::MoveFileExW(win32::SystemPath(aside).c_str(), win32::SystemPath(path).c_str(),
                      MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
        ::SetLastError(error);
        return false;
    }
    ::DeleteFileW(win32::SystemPath(aside).c_str());
    return true;
}

} // namespace

bool RetryWhileInUse(const std::wstring& path, const std::function<bool()>& attempt) {
    // Must follow the failed operation directly: any Win32 call in between could change the error
    // that decides whether waiting makes sense.
    DWORD error = ::GetLastError();
    if (!IsFileInUseError(static_cast<long>(error), path))
        return false;
    const DWORD waitMs = InUseWaitMs();
    DWORD waited = 0;
    // Pauses double from 25 ms up to 400, and the last is cut to fit. With 2000 ms they run 25,
    // 50, 100, 200, four times 400 and then 25, which makes nine attempts.
    for (DWORD pause = 25; waited < waitMs; pause = std::min<DWORD>(pause * 2, 400)) {
        const DWORD step = std::min(pause, waitMs - waited);
        ::Sleep(step);
        waited += step;
        if (attempt())
            return true;
        error = ::GetLastError();
        // A different error will not go away by waiting, so it goes back to the caller at once.
        if (!IsFileInUseError(static_cast<long>(error), path))
            return false;
    }
    if (IsModule(path) && AttemptWithModuleAside(path, attempt))
        return true;
    ::SetLastError(error);
    return false;
}

std::vector<std::wstring> ProgramsUsingFile(const std::wstring& path) {
    std::vector<std::wstring> programs;
    // Kept so that the caller can still report why its own operation failed after asking for the
    // names.
    const DWORD error = ::GetLastError();
    RestartManager rm;
    DWORD session = 0;
    WCHAR key[CCH_RM_SESSION_KEY + 1] = {};
    if (!rm || rm.start(&session, 0, key) != ERROR_SUCCESS) {
        ::SetLastError(error);
        return programs;
    }
    // Restart Manager knows files by their full paths.
    std::wstring full(MAX_PATH, L'\0');
    // A result that fits is the length without the final zero; one that does not is the size
    // needed with it. A 300-character path returns 301 on the first round and 300 on the second,
    // which ends the loop.
    for (;;) {
        const DWORD length =
            ::GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
        if (length == 0) {
            full = path;
            break;
        }
        if (length < full.size()) {
            full.resize(length);
            break;
        }
        full.resize(length);
    }
    LPCWSTR files[] = {full.c_str()};
    if (rm.registerResources(session, 1, files, 0, nullptr, 0, nullptr) == ERROR_SUCCESS) {
        std::vector<RM_PROCESS_INFO> infos;
        UINT needed = 0;
        DWORD reasons = 0;
        DWORD result = ERROR_MORE_DATA;
        // The list may grow between the two calls.
        for (int attempt = 0; attempt < 3 && result == ERROR_MORE_DATA; ++attempt) {
            // The first round passes no array and learns the number of entries in needed; the next
            // makes room for that many. After three rounds without a full list the result stays
            // empty.
            infos.resize(needed);
            UINT count = static_cast<UINT>(infos.size());
            result = rm.getList(session, &needed, &count, infos.empty() ? nullptr : infos.data(),
                                &reasons);
            if (result == ERROR_SUCCESS)
                infos.resize(count);
        }
        if (result == ERROR_SUCCESS)
            for (const RM_PROCESS_INFO& info : infos)
                programs.push_back(std::wstring(info.strAppName) + L" (" +
                                   std::to_wstring(info.Process.dwProcessId) + L")");
    }
    // Each session that was started is ended here, before rm goes out of scope and unloads the
    // library.
    rm.end(session);
    ::SetLastError(error);
    return programs;
}

} // namespace platform
