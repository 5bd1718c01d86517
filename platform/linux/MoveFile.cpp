#include "platform/ErrorCodes.h"
#include "platform/Files.h"
#include "platform/linux/HostFs.h"

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

bool MoveFileReplacing(const std::wstring& src, const std::wstring& dst) {
    std::string from;
    std::string to;
    if (!host::MapToHost(src, from) || !host::MapToHost(dst, to))
        return false;
    struct stat st {};
    if (::lstat(from.c_str(), &st) != 0) {
        host::SetErrorFromErrno(errno, from);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        SetLastError(kErrorAccessDenied);
        return false;
    }
    if (::lstat(to.c_str(), &st) == 0 &&
        (S_ISDIR(st.st_mode) || host::IsReadOnlyMode(st.st_mode))) {
        SetLastError(kErrorAccessDenied);
        return false;
    }
    if (!host::FolderAcceptsChanges(host::ParentOf(to)))
        return false;
    // Below the link-free folder a file is moved only where no link leads.
    for (const std::string* path : {&from, &to}) {
        std::string name;
        const int parent = host::OpenLinkFreeParent(*path, name);
        if (parent >= 0) {
            ::close(parent);
        } else if (parent != host::kNotBelowLinkFreeFolder) {
            host::SetErrorFromErrno(errno, *path);
            return false;
        }
    }
    if (std::rename(from.c_str(), to.c_str()) != 0) {
        host::SetErrorFromErrno(errno, to);
        return false;
    }
    return true;
}

} // namespace platform
