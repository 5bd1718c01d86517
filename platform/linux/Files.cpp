/*
 * Answers requests on wide paths with POSIX calls, reporting failure by return value and last
 * error as Windows code expects. MapToHost first turns the path into a host path. LinkFreeParent
 * then decides how attribute lookup, creation and removal reach the entry: by an open parent
 * descriptor and a bare name below the link-free folder, by the whole host path elsewhere. Making
 * a folder, and the removals done here with unlinkat, first ask FolderAcceptsChanges about the
 * parent.
 */
#include "platform/Files.h"

#include "platform/ErrorCodes.h"
#include "platform/Paths.h"
#include "platform/linux/HostFs.h"

#include <cstdio>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

// An offset above INT64_MAX is refused before the cast, since it would not fit the signed offset
// that fseeko takes.
bool SeekStream(std::FILE* stream, uint64_t offset) {
    return offset <= static_cast<uint64_t>(INT64_MAX) &&
           ::fseeko(stream, static_cast<off_t>(offset), SEEK_SET) == 0;
}

namespace {

// The walked parent of a path below the link-free folder (HostFs.h), closed at the end.
class LinkFreeParent {
public:
    explicit LinkFreeParent(const std::string& host)
        : m_fd(host::OpenLinkFreeParent(host, m_name)) {}
    ~LinkFreeParent() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    LinkFreeParent(const LinkFreeParent&) = delete;
    LinkFreeParent& operator=(const LinkFreeParent&) = delete;
    // m_fd carries three outcomes: zero or more is an open parent folder, kNotBelowLinkFreeFolder
    // sends the caller to the whole path, and another negative value is a failed walk, reported
    // from errno.
    bool Applies() const { return m_fd != host::kNotBelowLinkFreeFolder; }
    bool Opened() const { return m_fd >= 0; }
    int Fd() const { return m_fd; }
    const char* Name() const { return m_name.c_str(); }

private:
    // Must stay declared before m_fd: members are initialised in this order, and m_fd's
    // initialiser hands this string to OpenLinkFreeParent to receive the entry's name.
    std::string m_name;
    int m_fd;
};

} // namespace

// Outside the link-free folder stat follows links, so a link answers for its target and a dangling
// one fails.
uint32_t GetFileAttributes(const std::wstring& path) {
    std::string host;
    if (!host::MapToHost(path, host))
        return kInvalidFileAttributes;
    struct stat st {};
    LinkFreeParent parent(host);
    if (parent.Applies()) {
        // Below the link-free folder a link is reported as itself, as Windows reports a
        // reparse point, never as what it leads to.
        if (!parent.Opened() ||
            ::fstatat(parent.Fd(), parent.Name(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            host::SetErrorFromErrno(errno, host);
            return kInvalidFileAttributes;
        }
        if (S_ISLNK(st.st_mode))
            return kFileAttributeReparsePoint;
    } else if (::stat(host.c_str(), &st) != 0) {
        host::SetErrorFromErrno(errno, host);
        return kInvalidFileAttributes;
    }
    const uint32_t readOnly = host::IsReadOnlyMode(st.st_mode) ? kFileAttributeReadOnly : 0;
    if (S_ISDIR(st.st_mode))
        return kFileAttributeDirectory | readOnly;
    return readOnly ? readOnly : kFileAttributeNormal;
}

// Making a file writable gives the bit back to the owner alone, so a round trip is not exact: 0664
// becomes 0444, then 0644.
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

// Below the link-free folder a link to a folder gives false, because its attributes are the
// reparse point flag alone.
bool IsExistingFolder(const std::wstring& path) {
    const uint32_t attributes = GetFileAttributes(path);
    return attributes != kInvalidFileAttributes && (attributes & kFileAttributeDirectory);
}

bool CreateDirectory(const std::wstring& path) {
    std::string host;
    if (!host::MapToHost(path, host))
        return false;
    struct stat st {};
    // lstat makes even a dangling link count as existing. If lstat fails for whatever reason, the
    // steps below go on and report what stops them.
    if (::lstat(host.c_str(), &st) == 0) {
        SetLastError(kErrorAlreadyExists);
        return false;
    }
    if (!host::FolderAcceptsChanges(host::ParentOf(host)))
        return false;
    LinkFreeParent parent(host);
    if (parent.Applies() && !parent.Opened()) {
        host::SetErrorFromErrno(errno, host);
        return false;
    }
    if ((parent.Opened() ? ::mkdirat(parent.Fd(), parent.Name(), 0777)
                         : ::mkdir(host.c_str(), 0777)) != 0) {
        host::SetErrorFromErrno(errno, host);
        return false;
    }
    return true;
}

bool RemoveDirectory(const std::wstring& path) {
    host::ForgetKeptFolders(); // a folder kept for lookups may be the one that goes
    std::string host;
    if (!host::MapToHost(path, host))
        return false;
    if (host::IsDriveRootFolder(host)) {
        SetLastError(kErrorAccessDenied);
        return false;
    }
    // Below the link-free folder the check and the removal act on the same walked
    // folder, so nothing swapped in between can be removed in its place.
    LinkFreeParent parent(host);
    if (parent.Applies() && !parent.Opened()) {
        host::SetErrorFromErrno(errno, host);
        return false;
    }
    // One pair serves both cases: with AT_FDCWD and the whole path, fstatat and unlinkat work as
    // lstat and rmdir would.
    const int folder = parent.Applies() ? parent.Fd() : AT_FDCWD;
    const char* name = parent.Applies() ? parent.Name() : host.c_str();
    struct stat st {};
    if (::fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        host::SetErrorFromErrno(errno, host);
        return false;
    }
    // A dangling link, or one to a file, does not pass the next test and is refused further down
    // as not a folder.
    struct stat target {};
    if (S_ISLNK(st.st_mode) && ::stat(host.c_str(), &target) == 0 && S_ISDIR(target.st_mode)) {
        // Removing a link to a folder removes the link, never what it leads to.
        if (!parent.Applies())
            return host::UnlinkEntry(host);
        if (!host::FolderAcceptsChanges(host::ParentOf(host)))
            return false;
        if (::unlinkat(folder, name, 0) != 0) {
            host::SetErrorFromErrno(errno, host);
            return false;
        }
        return true;
    }
    if (!S_ISDIR(st.st_mode)) {
        SetLastError(host::kErrorDirectory);
        return false;
    }
    if (!host::FolderAcceptsChanges(host::ParentOf(host)))
        return false;
    if (::unlinkat(folder, name, AT_REMOVEDIR) != 0) {
        // A folder that still has entries may give either EEXIST or ENOTEMPTY, so both are folded
        // into one error.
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
    LinkFreeParent parent(host);
    const bool found = !parent.Applies()
                           ? ::lstat(host.c_str(), &st) == 0
                           : parent.Opened() && ::fstatat(parent.Fd(), parent.Name(), &st,
                                                          AT_SYMLINK_NOFOLLOW) == 0;
    if (!found) {
        host::SetErrorFromErrno(errno, host);
        return false;
    }
    // Unlinking needs write permission on the folder, not on the file, so without this test a
    // read-only file would go. The mode bits of a link are not looked at.
    if (S_ISDIR(st.st_mode) || (S_ISREG(st.st_mode) && host::IsReadOnlyMode(st.st_mode))) {
        SetLastError(kErrorAccessDenied);
        return false;
    }
    if (!parent.Applies())
        return host::UnlinkEntry(host);
    // The entry itself, in the folder reached without a link: never what a link on the
    // way leads to.
    if (!host::FolderAcceptsChanges(host::ParentOf(host)))
        return false;
    if (::unlinkat(parent.Fd(), parent.Name(), 0) != 0) {
        host::SetErrorFromErrno(errno, host);
        return false;
    }
    return true;
}

// A working directory that does not fit the buffer with its terminator is an error, and path then
// keeps its old value.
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
    // The working directory belongs to the process, so relative paths change meaning for other
    // threads too.
    if (::chdir(host.c_str()) != 0) {
        host::SetErrorFromErrno(errno, host);
        return false;
    }
    return true;
}

} // namespace platform
