#include "platform/Files.h"

#include "platform/ErrorCodes.h"
#include "platform/Paths.h"
#include "platform/linux/HostFs.h"

#include <cerrno>
#include <climits>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

uint32_t GetFileAttributes(const std::wstring& path) {
    std::string host;
    if (!host::MapToHost(path, host))
        return kInvalidFileAttributes;
    struct stat st {};
    if (::stat(host.c_str(), &st) != 0) {
        host::SetErrorFromErrno(errno, host);
        return kInvalidFileAttributes;
    }
    const uint32_t readOnly = host::IsReadOnlyMode(st.st_mode) ? kFileAttributeReadOnly : 0;
    if (S_ISDIR(st.st_mode))
        return kFileAttributeDirectory | readOnly;
    return readOnly ? readOnly : kFileAttributeNormal;
}

bool SetFileReadOnly(const std::wstring& path, bool readOnly) {
    std::string host;
    if (!host::MapToHost(path, host))
        return false;
    struct stat st {};
    if (::stat(host.c_str(), &st) != 0) {
        host::SetErrorFromErrno(errno, host);
        return false;
    }
    // Read-only means nobody writes, so group and others lose the write bit as well.
    const mode_t mode = readOnly ? (st.st_mode & ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH))
                                 : (st.st_mode | S_IWUSR);
    if (::chmod(host.c_str(), mode & 07777) != 0) {
        host::SetErrorFromErrno(errno, host);
        return false;
    }
    return true;
}

bool IsExistingFolder(const std::wstring& path) {
    const uint32_t attributes = GetFileAttributes(path);
    return attributes != kInvalidFileAttributes && (attributes & kFileAttributeDirectory);
}

bool CreateDirectory(const std::wstring& path) {
    std::string host;
    if (!host::MapToHost(path, host))
        return false;
    struct stat st {};
    if (::lstat(host.c_str(), &st) == 0) {
        SetLastError(kErrorAlreadyExists);
        return false;
    }
    if (!host::FolderAcceptsChanges(host::ParentOf(host)))
        return false;
    if (::mkdir(host.c_str(), 0777) != 0) {
        host::SetErrorFromErrno(errno, host);
        return false;
    }
    return true;
}

bool RemoveDirectory(const std::wstring& path) {
    std::string host;
    if (!host::MapToHost(path, host))
        return false;
    if (host::IsDriveRootFolder(host)) {
        SetLastError(kErrorAccessDenied);
        return false;
    }
    struct stat st {};
    if (::lstat(host.c_str(), &st) != 0) {
        host::SetErrorFromErrno(errno, host);
        return false;
    }
    struct stat target {};
    if (S_ISLNK(st.st_mode) && ::stat(host.c_str(), &target) == 0 && S_ISDIR(target.st_mode)) {
        // Removing a link to a folder removes the link, never what it leads to.
        return host::UnlinkEntry(host);
    }
    if (!S_ISDIR(st.st_mode)) {
        SetLastError(host::kErrorDirectory);
        return false;
    }
    if (!host::FolderAcceptsChanges(host::ParentOf(host)))
        return false;
    if (::rmdir(host.c_str()) != 0) {
        host::SetErrorFromErrno(errno == EEXIST ? ENOTEMPTY : errno, host);
        return false;
    }
    return true;
}

bool DeleteFile(const std::wstring& path) {
    std::string host;
    if (!host::MapToHost(path, host))
        return false;
    struct stat st {};
    if (::lstat(host.c_str(), &st) != 0) {
        host::SetErrorFromErrno(errno, host);
        return false;
    }
    if (S_ISDIR(st.st_mode) || (S_ISREG(st.st_mode) && host::IsReadOnlyMode(st.st_mode))) {
        SetLastError(kErrorAccessDenied);
        return false;
    }
    return host::UnlinkEntry(host);
}

bool GetCurrentDirectory(std::wstring& path) {
    char buffer[PATH_MAX];
    if (!::getcwd(buffer, sizeof buffer)) {
        host::SetErrorFromErrno(errno);
        return false;
    }
    path = FromHostPath(buffer);
    return true;
}

bool SetCurrentDirectory(const std::wstring& path) {
    std::string host;
    if (!host::MapToHost(path, host))
        return false;
    if (::chdir(host.c_str()) != 0) {
        host::SetErrorFromErrno(errno, host);
        return false;
    }
    return true;
}

} // namespace platform
