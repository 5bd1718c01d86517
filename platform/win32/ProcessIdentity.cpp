#include "platform/Process.h"

#include "platform/win32/ModulePath.h"

#include <memory>
#include <sddl.h>
#include <string>

namespace platform {

namespace {

struct HandleCloser {
    void operator()(HANDLE handle) const {
        if (handle)
            ::CloseHandle(handle);
    }
};
using Handle = std::unique_ptr<void, HandleCloser>;

// The user SID of a process's token as text ("S-1-5-21-..."); empty when unknown.
std::wstring UserSidOf(HANDLE process) {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(process, TOKEN_QUERY, &token))
        return L"";
    const Handle tokenHandle(token);
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    if (size == 0)
        return L"";
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[size]);
    if (!::GetTokenInformation(token, TokenUser, buffer.get(), size, &size))
        return L"";
    LPWSTR text = nullptr;
    if (!::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.get())->User.Sid, &text))
        return L"";
    std::wstring sid = text;
    ::LocalFree(text);
    return sid;
}

const std::wstring& OwnSid() {
    static const std::wstring sid = UserSidOf(::GetCurrentProcess());
    return sid;
}

} // namespace

std::wstring ProcessExecutablePath(uint32_t pid) {
    const Handle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!process)
        return L"";
    std::wstring path(MAX_PATH, L'\0');
    for (int attempt = 0; attempt < 6; ++attempt) {
        DWORD length = static_cast<DWORD>(path.size());
        if (::QueryFullProcessImageNameW(process.get(), 0, path.data(), &length)) {
            path.resize(length);
            return win32::FullModulePath(path);
        }
        if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER)
            return L"";
        path.resize(path.size() * 2);
    }
    return L"";
}

bool ProcessOfCurrentUser(uint32_t pid) {
    const Handle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    if (!process)
        return false;
    const std::wstring sid = UserSidOf(process.get());
    return !sid.empty() && sid == OwnSid();
}

bool TerminateProcessAndWait(uint32_t pid, uint32_t waitMs) {
    const Handle process(::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid));
    if (!process)
        return false;
    if (!::TerminateProcess(process.get(), 0))
        return false;
    return ::WaitForSingleObject(process.get(), waitMs) == WAIT_OBJECT_0;
}

UserLock::UserLock(const std::wstring& name) {
    // Local: the user's session; the SID keeps another user's copy (run as) apart.
    const std::wstring sid = OwnSid();
    HANDLE mutex = ::CreateMutexW(nullptr, FALSE, (L"Local\\" + name + L"-" + sid).c_str());
    if (!mutex)
        return;
    m_handle = reinterpret_cast<intptr_t>(mutex);
    TryOnce();
}

UserLock::~UserLock() {
    if (m_handle == -1)
        return;
    HANDLE mutex = reinterpret_cast<HANDLE>(m_handle);
    if (m_held)
        ::ReleaseMutex(mutex);
    ::CloseHandle(mutex);
}

bool UserLock::TryOnce() {
    return Wait(0);
}

bool UserLock::Wait(uint32_t waitMs) {
    if (m_held || m_handle == -1)
        return m_held;
    // An ended holder leaves the mutex abandoned: it is ours then too.
    const DWORD result = ::WaitForSingleObject(reinterpret_cast<HANDLE>(m_handle), waitMs);
    m_held = result == WAIT_OBJECT_0 || result == WAIT_ABANDONED;
    return m_held;
}

} // namespace platform
