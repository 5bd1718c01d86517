#include "platform/Files.h"

#include "platform/ErrorCodes.h"
#include "platform/Win32Names.h"
#include "platform/win32/LinkFreeFolder.h"
#include "platform/win32/LinkTag.h"
#include "platform/win32/SystemPath.h"

#include <fcntl.h>
#include <io.h>
#include <utility>

namespace platform {

namespace {

struct OpenMode {
    DWORD access = 0;
    DWORD disposition = 0;
    int crtFlags = 0;
    const char* streamMode = "rb";
};

bool ParseMode(const char* mode, OpenMode& parsed) {
    if (!mode || !*mode)
        return false;
    bool plus = false;
    for (const char* p = mode + 1; *p; ++p)
        plus = plus || *p == '+';
    // Always binary: lines end as the file has them, as on Linux.
    switch (mode[0]) {
    case 'r':
        parsed.access = GENERIC_READ | (plus ? GENERIC_WRITE : 0);
        parsed.disposition = OPEN_EXISTING;
        parsed.crtFlags = plus ? _O_RDWR : _O_RDONLY;
        parsed.streamMode = plus ? "r+b" : "rb";
        return true;
    case 'w':
        parsed.access = GENERIC_WRITE | (plus ? GENERIC_READ : 0);
        parsed.disposition = CREATE_ALWAYS;
        parsed.crtFlags = plus ? _O_RDWR : _O_WRONLY;
        parsed.streamMode = plus ? "w+b" : "wb";
        return true;
    case 'a':
        parsed.access = GENERIC_WRITE | (plus ? GENERIC_READ : 0);
        parsed.disposition = OPEN_ALWAYS;
        parsed.crtFlags = (plus ? _O_RDWR : _O_WRONLY) | _O_APPEND;
        parsed.streamMode = plus ? "a+b" : "ab";
        return true;
    default:
        return false;
    }
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A C runtime descriptor that owns handle from now on; -1 (handle closed) on failure.
int DescriptorOf(HANDLE handle, int crtFlags) {
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), crtFlags | _O_BINARY);
    if (fd < 0) {
        ::CloseHandle(handle);
        ::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    }
    return fd;
}

FileStream StreamOf(int fd, const char* mode) {
    std::FILE* stream = ::_fdopen(fd, mode);
    if (!stream) {
        ::_close(fd);
        ::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    }
    return FileStream(stream);
}

int64_t NsSince1970(const LARGE_INTEGER& fileTime) {
    // FILETIME counts 100 ns steps since 1601-01-01.
    constexpr int64_t kStepsTo1970 = 116444736000000000LL;
    return (fileTime.QuadPart - kStepsTo1970) * 100;
}

} // namespace

bool SeekFile(std::FILE* file, uint64_t offset) {
    return offset <= static_cast<uint64_t>(INT64_MAX) &&
           ::_fseeki64(file, static_cast<__int64>(offset), SEEK_SET) == 0;
}

FileStream OpenFile(const std::wstring& path, const char* mode) {
    OpenMode parsed;
    if (!ParseMode(mode, parsed)) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Below the installation nothing goes through a link: a link as the last part is
    // refused for reading and replaced by a new file for writing.
    bool lastIsLink = false;
    if (!win32::PathAvoidsLinks(path, lastIsLink))
        return nullptr;
    if (lastIsLink) {
        if (!(parsed.access & GENERIC_WRITE)) {
            ::SetLastError(ERROR_ACCESS_DENIED);
            return nullptr;
        }
        if (!::DeleteFileW(win32::SystemPath(path).c_str()) &&
            !::RemoveDirectoryW(win32::SystemPath(path).c_str()))
            return nullptr;
    }
    // Windows refuses to write a read-only file; asked first, so that Wine run by the
    // super-user (whose files the host lets it write anyway) answers the same.
    if (parsed.access & GENERIC_WRITE) {
        const DWORD attributes = ::GetFileAttributesW(win32::SystemPath(path).c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) &&
            !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            ::SetLastError(ERROR_ACCESS_DENIED);
            return nullptr;
        }
    }
    // Without backup semantics a folder does not open (access denied), as wanted.
    HANDLE handle = ::CreateFileW(win32::SystemPath(path).c_str(), parsed.access, kShareAll,
                                  nullptr, parsed.disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return nullptr;
    const int fd = DescriptorOf(handle, parsed.crtFlags);
    return fd < 0 ? nullptr : StreamOf(fd, parsed.streamMode);
}

FileStream OpenExclusiveLog(const std::wstring& path) {
    // Others may read while it is held but neither write nor open it for writing
    // (32); the reparse-point flag opens a link itself, which is then refused.
    HANDLE handle =
        ::CreateFileW(win32::SystemPath(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                      OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return nullptr;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(handle, &info) ||
        (win32::LinkAttributes(handle, info.dwFileAttributes) &
         (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY))) {
        ::CloseHandle(handle);
        ::SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    // Emptied only now that it is ours.
    if (!::SetEndOfFile(handle)) {
        const DWORD error = ::GetLastError();
        ::CloseHandle(handle);
        ::SetLastError(error);
        return nullptr;
    }
    const int fd = DescriptorOf(handle, _O_WRONLY);
    return fd < 0 ? nullptr : StreamOf(fd, "wb");
}

ReadOnlyFile ReadOnlyFile::Open(const std::wstring& path) {
    ReadOnlyFile file;
    bool lastIsLink = false;
    if (!win32::PathAvoidsLinks(path, lastIsLink))
        return file;
    if (lastIsLink) {
        ::SetLastError(ERROR_ACCESS_DENIED);
        return file;
    }
    HANDLE handle =
        ::CreateFileW(win32::SystemPath(path).c_str(), GENERIC_READ, kShareAll, nullptr,
                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return file;
    BY_HANDLE_FILE_INFORMATION info{};
    FILE_BASIC_INFO basic{};
    if (!::GetFileInformationByHandle(handle, &info) ||
        !::GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic)) {
        const DWORD error = ::GetLastError();
        ::CloseHandle(handle);
        ::SetLastError(error);
        return file;
    }
    file.m_regular = ::GetFileType(handle) == FILE_TYPE_DISK;
    file.m_stamp = {info.dwVolumeSerialNumber,
                    (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow,
                    (uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow,
                    NsSince1970(basic.LastWriteTime), NsSince1970(basic.ChangeTime)};
    file.m_fd = DescriptorOf(handle, _O_RDONLY);
    return file;
}

ReadOnlyFile::ReadOnlyFile(ReadOnlyFile&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_regular(other.m_regular), m_stamp(other.m_stamp) {}

ReadOnlyFile& ReadOnlyFile::operator=(ReadOnlyFile&& other) noexcept {
    if (this != &other) {
        if (m_fd >= 0)
            ::_close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
        m_regular = other.m_regular;
        m_stamp = other.m_stamp;
    }
    return *this;
}

ReadOnlyFile::~ReadOnlyFile() {
    if (m_fd >= 0)
        ::_close(m_fd);
}

int64_t ReadOnlyFile::Read(void* buffer, size_t size) {
    // ReadFile on the handle itself: the runtime's _read would look for text-mode
    // line ends and take a lock per call.
    HANDLE handle = reinterpret_cast<HANDLE>(::_get_osfhandle(m_fd));
    DWORD got = 0;
    const DWORD chunk = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
    if (!::ReadFile(handle, buffer, chunk, &got, nullptr))
        return ::GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
    return got;
}

} // namespace platform
