/*
 * Wraps the Win32 file calls behind handles kept as plain integers, for looking up, reading,
 * writing, renaming, removing and locking files, and also handles console stop requests. When a
 * system call fails, Failed saves the thread's error code at once, and HostErrorText and
 * HostErrorWasExisting later answer from that saved code, not from the live one. The code is not
 * cleared by a success, so it means something only right after a failure on the same thread.
 * HostFile and HostFileLock each own one handle and give it up by exchanging in the empty value.
 */
#include "platform/HostFiles.h"

#include "platform/Text.h"
#include "platform/Win32Names.h"
#include "platform/win32/LinkTag.h"
#include "platform/win32/SystemPath.h"

#include <atomic>
#include <utility>

namespace platform {

namespace {

thread_local DWORD t_lastError = 0;

// Returns false so that a failing call can be written as "call || Failed()". It has to run before
// any clean-up such as CloseHandle, which may replace the system's error code.
bool Failed() {
    t_lastError = ::GetLastError();
    return false;
}

HANDLE AsHandle(intptr_t handle) {
    return reinterpret_cast<HANDLE>(handle);
}

// FILETIME counts steps of 100 nanoseconds from 1601, so the offset to 1970 comes off before
// dividing: 116444736010000000 gives 1. The division drops fractions of a second.
int64_t SecondsSince1970(const FILETIME& time) {
    const int64_t steps = (int64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime;
    return (steps - 116444736000000000LL) / 10000000;
}

// Both are atomic because Windows runs the console handler on a thread of its own.
std::atomic<void (*)()> g_stopHandler{nullptr};
std::atomic<int> g_stopRequests{0};

// The first request finds the count at 0, runs the handler if one is set and reports the event as
// handled; the count is never reset, so later ones go to the system's default.
BOOL WINAPI OnConsoleControl(DWORD) {
    if (g_stopRequests++ > 0)
        return FALSE; // the second request: the system ends the program
    if (void (*handler)() = g_stopHandler)
        handler();
    return TRUE;
}

} // namespace

// A path that cannot be opened or queried gives back the entry as constructed, with the reason
// saved by Failed. FILE_FLAG_BACKUP_SEMANTICS is needed because CreateFileW opens no folders
// without it.
HostEntry GetHostEntry(const std::filesystem::path& path, bool followLinks) {
    HostEntry entry;
    // Without following, the link itself (a reparse point) is what opens.
    HANDLE handle = ::CreateFileW(
        win32::SystemPath(path).c_str(), FILE_READ_ATTRIBUTES,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
        FILE_FLAG_BACKUP_SEMANTICS | (followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT), nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        Failed();
        return entry;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = ::GetFileInformationByHandle(handle, &info) || Failed();
    // Drops the reparse bit for entries that are no links, so that they are sorted below as the
    // files or folders they are.
    if (known)
        info.dwFileAttributes = win32::LinkAttributes(handle, info.dwFileAttributes);
    const DWORD type = ::GetFileType(handle);
    ::CloseHandle(handle);
    if (!known)
        return entry;
    // The link test comes first because a junction also carries the directory bit and would
    // otherwise be reported as a folder.
    if (!followLinks && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
        entry.kind = HostEntryKind::Link;
    else if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        entry.kind = HostEntryKind::Folder;
    else
        entry.kind = type == FILE_TYPE_DISK ? HostEntryKind::File : HostEntryKind::Other;
    // The size comes in two halves: high 1 and low 5 make 4294967301.
    entry.size = (uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
    entry.modified = SecondsSince1970(info.ftLastWriteTime);
    // The mode is made up from the read-only attribute alone; access lists are not consulted.
    entry.mode = (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0644;
    return entry;
}

// The source is left with kNone, so only one object closes the handle.
HostFile::HostFile(HostFile&& other) noexcept : m_handle(std::exchange(other.m_handle, kNone)) {}

HostFile& HostFile::operator=(HostFile&& other) noexcept {
    // Without this test, assigning an object to itself would close the handle it should keep.
    if (this != &other) {
        Close();
        m_handle = std::exchange(other.m_handle, kNone);
    }
    return *this;
}

HostFile HostFile::OpenRead(const std::filesystem::path& path) {
    HANDLE handle = ::CreateFileW(win32::SystemPath(path).c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        Failed();
        return HostFile();
    }
    return HostFile(reinterpret_cast<intptr_t>(handle));
}

// CREATE_NEW fails when the name is taken, which HostErrorWasExisting then tells. Others may read,
// rename or delete the file while it is open, but not open it for writing. The second argument has
// no effect here.
HostFile HostFile::CreateNew(const std::filesystem::path& path, bool) {
    HANDLE handle = ::CreateFileW(win32::SystemPath(path).c_str(), GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        Failed();
        return HostFile();
    }
    return HostFile(reinterpret_cast<intptr_t>(handle));
}

// One call reads at most 0x40000000 bytes, as ReadFile takes a 32-bit count, so a larger request
// comes back short and the caller has to go on reading. 0 means the end of the file, -1 a failure.
long long HostFile::Read(void* buffer, std::size_t size) {
    DWORD got = 0;
    const DWORD chunk = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
    if (!::ReadFile(AsHandle(m_handle), buffer, chunk, &got, nullptr)) {
        Failed();
        return -1;
    }
    return got;
}

bool HostFile::WriteAll(const void* data, std::size_t size) {
    auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const DWORD chunk = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
        DWORD done = 0;
        // A write that succeeds with no bytes done counts as a failure, since the loop would
        // otherwise never advance. Earlier chunks stay in the file when a later one fails.
        if (!::WriteFile(AsHandle(m_handle), bytes, chunk, &done, nullptr) || done == 0)
            return Failed();
        bytes += done;
        size -= done;
    }
    return true;
}

bool HostFile::Flush() {
    return ::FlushFileBuffers(AsHandle(m_handle)) || Failed();
}

bool HostFile::Close() {
    if (m_handle == kNone)
        return true;
    // The handle is forgotten before the result is known, so a second Close does nothing and
    // returns true, even after a failed one.
    return ::CloseHandle(AsHandle(std::exchange(m_handle, kNone))) || Failed();
}

bool ReplaceHostFile(const std::filesystem::path& from, const std::filesystem::path& to) {
    return ::MoveFileExW(win32::SystemPath(from).c_str(), win32::SystemPath(to).c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) ||
           Failed();
}

bool RemoveHostFile(const std::filesystem::path& path) {
    return ::DeleteFileW(win32::SystemPath(path).c_str()) || Failed();
}

// Gives up a lock already held before trying for the new one. The file is created when missing and
// stays after Release.
HostFileLock::Attempt HostFileLock::TryTake(const std::filesystem::path& path) {
    Release();
    HANDLE handle = ::CreateFileW(win32::SystemPath(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        Failed();
        return Attempt::Failed;
    }
    OVERLAPPED at{};
    // Locks the single byte at offset 0, which works on an empty file too, and returns at once
    // instead of waiting for the holder.
    if (!::LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
        // Read before Failed and CloseHandle, to tell a lock held elsewhere from other errors.
        const bool busy = ::GetLastError() == ERROR_LOCK_VIOLATION;
        Failed();
        ::CloseHandle(handle);
        return busy ? Attempt::Busy : Attempt::Failed;
    }
    m_handle = reinterpret_cast<intptr_t>(handle);
    return Attempt::Taken;
}

void HostFileLock::Release() {
    if (m_handle != -1)
        ::CloseHandle(AsHandle(std::exchange(m_handle, -1))); // the lock goes with it
}

bool HostFileReadableByOthers(const std::filesystem::path&) {
    return false;
}

bool FlushHostFileSystem(const std::filesystem::path&) {
    // Flushing a whole volume needs administrator rights on Windows; every file the
    // programs write is flushed on its own before it is renamed into place, and
    // renames are written through.
    return true;
}

std::string HostErrorText() {
    wchar_t* text = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, t_lastError, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring message = length ? std::wstring(text, length) : std::wstring();
    if (text)
        ::LocalFree(text);
    // System messages end in punctuation and a line break: "Access is denied.\r\n" becomes "Access
    // is denied".
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' ||
                                message.back() == L' ' || message.back() == L'.'))
        message.pop_back();
    return message.empty() ? "error " + std::to_string(t_lastError) : ToUtf8(message);
}

bool HostErrorWasExisting() {
    return t_lastError == ERROR_FILE_EXISTS || t_lastError == ERROR_ALREADY_EXISTS;
}

void OnStopRequest(void (*handler)()) {
    // Stored before the registration, so that a request arriving right after it finds the handler.
    g_stopHandler = handler;
    ::SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

} // namespace platform
