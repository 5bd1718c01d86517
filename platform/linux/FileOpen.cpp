#include "platform/Files.h"

#include "platform/ErrorCodes.h"
#include "platform/linux/HostFs.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

struct OpenMode {
    int flags = 0;
    const char* streamMode = "r";
    bool writes = false;
};

bool ParseMode(const char* mode, OpenMode& parsed) {
    if (!mode || !*mode)
        return false;
    bool plus = false;
    for (const char* p = mode + 1; *p; ++p)
        plus = plus || *p == '+';
    switch (mode[0]) {
    case 'r':
        parsed.flags = plus ? O_RDWR : O_RDONLY;
        parsed.streamMode = plus ? "r+" : "r";
        parsed.writes = plus;
        return true;
    case 'w':
        parsed.flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC;
        parsed.streamMode = plus ? "w+" : "w";
        parsed.writes = true;
        return true;
    case 'a':
        parsed.flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
        parsed.streamMode = plus ? "a+" : "a";
        parsed.writes = true;
        return true;
    default:
        return false;
    }
}

// The checks Windows makes before opening for writing: not a folder, not read-only,
// and a new file only in a folder that takes new entries.
bool MayOpen(const std::string& host, bool writes, bool creates) {
    struct stat st {};
    if (::stat(host.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode) || (writes && host::IsReadOnlyMode(st.st_mode))) {
            SetLastError(kErrorAccessDenied);
            return false;
        }
        return true;
    }
    if (errno != ENOENT || !creates) {
        host::SetErrorFromErrno(errno, host);
        return false;
    }
    return host::FolderAcceptsChanges(host::ParentOf(host));
}

FileStream StreamOf(int fd, const char* mode) {
    std::FILE* stream = ::fdopen(fd, mode);
    if (!stream) {
        host::SetErrorFromErrno(errno);
        ::close(fd);
    }
    return FileStream(stream);
}

} // namespace

FileStream OpenFile(const std::wstring& path, const char* mode) {
    OpenMode parsed;
    if (!ParseMode(mode, parsed)) {
        SetLastError(host::kErrorInvalidParameter);
        return nullptr;
    }
    std::string host;
    int fd = -1;
    if (!parsed.writes) {
        // Reading needs no checks ahead of the open (its errors and the folder test
        // after it give the same answers), and the path is tried as spelled before
        // other spellings are looked up: one call per file the update checks.
        host = host::AsSpelledHostPath(path);
        if (!host.empty())
            fd = ::open(host.c_str(), parsed.flags | O_CLOEXEC);
        if (fd < 0 && (host.empty() || errno == ENOENT)) {
            const std::string asSpelled = host;
            if (!host::MapToHost(path, host))
                return nullptr;
            errno = ENOENT;
            if (host != asSpelled)
                fd = ::open(host.c_str(), parsed.flags | O_CLOEXEC);
        }
    } else {
        if (!host::MapToHost(path, host) || !MayOpen(host, parsed.writes, parsed.flags & O_CREAT))
            return nullptr;
        fd = ::open(host.c_str(), parsed.flags | O_CLOEXEC, 0666);
    }
    if (fd < 0) {
        host::SetErrorFromErrno(errno, host);
        return nullptr;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        SetLastError(kErrorAccessDenied);
        return nullptr;
    }
    return StreamOf(fd, parsed.streamMode);
}

FileStream OpenExclusiveLog(const std::wstring& path) {
    std::string host;
    if (!host::MapToHost(path, host) || !MayOpen(host, true, true))
        return nullptr;
    // No O_TRUNC: another holder's file must not be emptied before the lock is ours.
    const int fd = ::open(host.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        host::SetErrorFromErrno(errno, host);
        return nullptr;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        SetLastError(kErrorAccessDenied);
        return nullptr;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        ::close(fd);
        host::SetErrorFromErrno(err == EWOULDBLOCK ? EWOULDBLOCK : err);
        return nullptr;
    }
    if (::ftruncate(fd, 0) != 0) {
        host::SetErrorFromErrno(errno, host);
        ::close(fd);
        return nullptr;
    }
    return StreamOf(fd, "w");
}

} // namespace platform
