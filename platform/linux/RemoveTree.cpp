#include "platform/Files.h"

#include "platform/ErrorCodes.h"
#include "platform/linux/HostFs.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// Empties the folder open as fd and closes it. Links are removed, never followed, so
// nothing outside the tree is touched. Read-only entries go too: the shell's quiet
// delete does not ask about them.
bool EmptyFolder(int fd) {
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return false;
    }
    bool ok = true;
    while (const dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
            continue;
        struct stat st {};
        if (::fstatat(::dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            ok = false;
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            const int child =
                ::openat(::dirfd(dir), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child < 0) {
                ok = false;
                continue;
            }
            ::fchmod(child, (st.st_mode | S_IRWXU) & 07777);
            ok = EmptyFolder(child) && ok;
            if (::unlinkat(::dirfd(dir), name, AT_REMOVEDIR) != 0)
                ok = false;
        } else if (::unlinkat(::dirfd(dir), name, 0) != 0) {
            ok = false;
        }
    }
    if (!ok)
        host::SetErrorFromErrno(errno);
    ::closedir(dir);
    return ok;
}

} // namespace

bool RemoveTree(const std::wstring& path) {
    host::ForgetKeptFolders(); // a folder kept for lookups may be the one that goes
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
    if (!S_ISDIR(st.st_mode))
        return host::UnlinkEntry(host);
    if (!host::FolderAcceptsChanges(host::ParentOf(host)))
        return false;
    const int fd = ::open(host.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        host::SetErrorFromErrno(errno, host);
        return false;
    }
    ::fchmod(fd, (st.st_mode | S_IRWXU) & 07777);
    if (!EmptyFolder(fd))
        return false;
    if (::rmdir(host.c_str()) != 0) {
        host::SetErrorFromErrno(errno, host);
        return false;
    }
    return true;
}

} // namespace platform
