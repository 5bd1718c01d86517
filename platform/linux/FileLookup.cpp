#include "platform/ErrorCodes.h"
#include "platform/Files.h"
#include "platform/linux/HostFs.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

int64_t Nanoseconds(const timespec& t) {
    return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
}

// Whether the entry alone shows that an open for reading succeeds: a regular file that
// root reads anyway, or whose owner is this process and may read it. Anything else
// (another owner, groups, access lists) is left to a real open.
bool PlainlyReadable(const struct stat& st) {
    if (!S_ISREG(st.st_mode))
        return false;
    const uid_t self = host::EffectiveUser();
    return self == 0 || (st.st_uid == self && (st.st_mode & S_IRUSR));
}

bool ByOpening(const std::wstring& path, FileStamp& stamp) {
    const ReadOnlyFile file = ReadOnlyFile::Open(path);
    if (!file)
        return false;
    stamp = file.StampAtOpen();
    return true;
}

} // namespace

bool LookUpReadableFile(const std::wstring& path, FileStamp& stamp) {
    const std::string host = host::AsSpelledHostPath(path);
    if (host.empty())
        return ByOpening(path, stamp);
    struct stat st {};
    std::shared_ptr<const int> folder;
    std::string name;
    const int walked = host::KeptLinkFreeParent(host, folder, name);
    int rc = 0;
    if (walked == host::kNotBelowLinkFreeFolder)
        rc = ::stat(host.c_str(), &st); // an open follows links here
    else if (walked < 0)
        rc = -1;
    else
        rc = ::fstatat(*folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW);
    if (rc != 0) {
        // Missing as spelled: another spelling of the path may exist.
        if (errno == ENOENT || errno == ENOTDIR)
            return ByOpening(path, stamp);
        host::SetErrorFromErrno(errno, host);
        return false;
    }
    if (S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode) || S_ISFIFO(st.st_mode) ||
        S_ISSOCK(st.st_mode) || S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) {
        // A folder, a link below the link-free folder, or a special file is never opened.
        SetLastError(kErrorAccessDenied);
        return false;
    }
    if (!PlainlyReadable(st))
        return ByOpening(path, stamp);
    stamp = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
             static_cast<uint64_t>(st.st_size), Nanoseconds(st.st_mtim), Nanoseconds(st.st_ctim)};
    return true;
}

bool IsKnownMissing(const std::wstring& path) {
    const std::string host = host::AsSpelledHostPath(path);
    const size_t slash = host.rfind('/');
    if (host.empty() || slash == std::string::npos || slash + 1 == host.size())
        return false;
    const std::string folder = slash == 0 ? "/" : host.substr(0, slash);
    const std::string name = host.substr(slash + 1);
    struct stat st {};
    if (name == "." || name == ".." || ::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    std::string found;
    return host::FindInKeptListing(folder, st, name, found) == host::KeptAnswer::Missing;
}

} // namespace platform
